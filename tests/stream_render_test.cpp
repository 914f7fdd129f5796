// Rendering of the agent CLI's stream-json lines and scanning of usage printed as prose, as
// tables of input lines and the exact bytes (or usage) each gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

#include "commands/agents/stream_render.h"

namespace tavrino::agents {
namespace {

using json = nlohmann::json;

// ---- Building event lines ---------------------------------------------------------------

std::string assistant(json blocks) {
    // The blocks go under "message", then "content", the nesting most cases feed the renderer;
    // content_at_top_level spells out its own JSON to cover an event without the "message" level.
    // dump() escapes newlines inside strings, so the event stays on one physical line whatever the
    // blocks hold.
    return json{{"type", "assistant"}, {"message", {{"content", std::move(blocks)}}}}.dump();
}

// Adds the block type itself, so a case gives just the fields it is about. Leaving one out is how
// the fallbacks are tested: json::object() gives a block with no name, which is expected to render
// as "tool".
std::string tool_use(json tool) {
    tool["type"] = "tool_use";
    // json::array makes the one-element array explicit. Plain braces around a single json value
    // may be taken as a copy of that value, which would turn "content" into an object.
    return assistant(json::array({std::move(tool)}));
}

// Carries no description, so the expected text is the one-line header from bash_header(). Newlines
// in the command arrive at the renderer as JSON escapes, not as separate stream lines.
std::string bash(std::string command) {
    return tool_use({{"name", "Bash"}, {"input", {{"command", std::move(command)}}}});
}

// `content` may be a plain string or an array of blocks, and both shapes have cases. The is_error
// key is written just for errors, so the successful results also check that its absence reads as
// no error.
std::string tool_result(json content, bool is_error = false) {
    json block = {{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", std::move(content)}};
    if (is_error) block["is_error"] = true;
    return json{{"type", "user"}, {"message", {{"content", json::array({std::move(block)})}}}}
        .dump();
}

// Puts newlines between the lines but not after the last: prefix "e" and count 3 give
// "e1\ne2\ne3". A case that wants a trailing newline adds it, as error_four_lines does. A count of
// zero gives an empty string.
std::string numbered_lines(const char* prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += '\n';
        text += prefix + std::to_string(i);
    }
    return text;
}

// A heredoc whose first line is 85 bytes, with "é" taking bytes 76 and 77: cut at 77 bytes
// it would lose half of the "é".
const std::string kLongHeredocStart = "cat << 'EOF' > " + std::string(61, 'x');
// Must stay below kLongHeredocStart, since strings in one file are initialized in the order they
// are defined. The start is 15 + 61 = 76 bytes and is kept apart because it is exactly what the
// header should show: the cut backs up to the byte before the "é" instead of splitting it.
const std::string kLongHeredoc = kLongHeredocStart + "étudo.md\nlinha um\nEOF";

// Sits on the limit for a collapsed command's first line: 80 bytes are shown whole, while the 85
// bytes of kLongHeredoc are cut.
const std::string kEightyBytes(80, 'y');

// Expected where a successful result has no text worth showing: it is blank, it is Bash's own
// notice of no output, or it is a single line of 121 bytes. Unlike kSuccess it starts with no line
// break.
const std::string kDone = "  \x1b[32m✔\x1b[0m \x1b[90mConcluído\x1b[0m\r\n";
// Shared by the success cases with and without usage, which shows that the token counts leave the
// rendered text unchanged.
const std::string kSuccess = "\r\n\x1b[1;32m✔ Finalizado com sucesso.\x1b[0m\r\n";

// Wraps `shown` in the header for a command without a description. The color reset comes after
// `shown`, so continuation lines and the collapse note belong inside it: "cd src\nmake" is passed
// as "cd src\r\n  $ make". A command with a description has another layout, and its case writes
// out the bytes.
std::string bash_header(const std::string& shown) {
    return "\r\n\x1b[38;5;214m● \x1b[1;37mBash\x1b[0m \x1b[33m$ " + shown + "\x1b[0m\r\n";
}

// ---- Stream lines -----------------------------------------------------------------------

struct StreamCase {
    // Becomes part of the GoogleTest test name, so it must be unique within the suite and hold
    // only ASCII letters, digits and underscores.
    const char* name;
    std::string line;
    // Empty means the line draws nothing, which differs from an empty string in the comparison.
    // Input that is not a JSON object splits two ways: text that does not parse is passed on
    // trimmed with "\r\n" added, while valid JSON such as 42 or [1, 2] gives nothing.
    std::optional<std::string> text;
    // Tokens are input plus output plus cache reads: 1200 + 345 + 5000 = 6545, with the 999 of
    // cache writes left out. Fields of the wrong type and negative counts add nothing, so 7, "12"
    // and -3 give 7. A total of zero gives no usage at all, even beside a cost of 0.3.
    std::optional<TokenUsage> usage;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StreamCase. Without it a failure would print the raw bytes of the struct instead of the case
// name.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamLine : public testing::TestWithParam<StreamCase> {};

// Text and usage are checked apart, because a line can give either one alone: message_delta_usage
// has usage and no text, and most tool cases have text and no usage.
TEST_P(StreamLine, RendersTheExpectedTextAndUsage) {
    const StreamCase& c = GetParam();
    const RenderedLine rendered = render_stream_line(c.line);
    EXPECT_EQ(rendered.text, c.text);
    // ASSERT stops the test here on a mismatch; going on would dereference an empty optional
    // below.
    ASSERT_EQ(rendered.usage.has_value(), c.usage.has_value());
    if (c.usage) {
        EXPECT_EQ(rendered.usage->tokens, c.usage->tokens);
        // Compared exactly, with no tolerance, so the expected cost has to be the same decimal
        // that stands in the JSON, as 0.0421 is.
        EXPECT_EQ(rendered.usage->cost, c.usage->cost);
    }
}

// Several cases come in pairs around a limit, so changing a limit in the renderer means changing
// both sides. Three command lines are shown in full and four collapse, but a heredoc collapses
// from two; the collapsed count includes the first line. Errors show four lines and count the
// rest, so ten give "+6", and a trailing newline is not a fifth line. A one-line result is shown
// up to 120 bytes, and several lines are replaced by their count.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamLine,
    testing::Values(
        StreamCase{"empty", "", {}, {}},
        StreamCase{"blank", " \t\r\n", {}, {}},
        StreamCase{"unrecognized_model", "Warning [claude-code:unrecognized_model] opus-9", {}, {}},
        // Dropped before parsing: even a well-formed event holding the marker.
        StreamCase{"unrecognized_model_in_event",
                   R"({"type":"result","subtype":"success","note":"[claude-code:unrecognized_model]"})",
                   {},
                   {}},
        StreamCase{"not_json_trimmed", "  Error: spawn claude ENOENT \r", "Error: spawn claude ENOENT\r\n", {}},
        StreamCase{"truncated_json", R"({"type":"result")", "{\"type\":\"result\"\r\n", {}},
        StreamCase{"json_array", "[1, 2]", {}, {}},
        StreamCase{"json_number", "42", {}, {}},

        StreamCase{"system_running_tool", R"({"type":"system","subtype":"status","status":"running_tool"})",
                   "\x1b[90m⏳ [Executando...]\x1b[0m\r\n", {}},
        StreamCase{"system_init", R"({"type":"system","subtype":"init","status":"running_tool"})", {}, {}},
        StreamCase{"result_success", R"({"type":"result","subtype":"success"})", kSuccess, {}},
        StreamCase{"result_error", R"({"type":"result","subtype":"error_max_turns"})", {}, {}},
        // Cache writes are not counted.
        StreamCase{"result_usage_and_cost",
                   R"({"type":"result","subtype":"success","total_cost_usd":0.0421,"usage":{"input_tokens":1200,"output_tokens":345,"cache_read_input_tokens":5000,"cache_creation_input_tokens":999}})",
                   kSuccess, TokenUsage{6545, 0.0421}},
        StreamCase{"usage_fields_of_wrong_type",
                   R"({"type":"result","subtype":"error","total_cost_usd":"0.5","usage":{"input_tokens":7,"output_tokens":"12","cache_read_input_tokens":-3}})",
                   {}, TokenUsage{7, 0}},
        StreamCase{"usage_of_wrong_type", R"({"type":"result","total_cost_usd":1,"usage":[5]})", {}, {}},
        StreamCase{"cost_without_tokens",
                   R"({"type":"result","total_cost_usd":0.3,"usage":{"input_tokens":0}})", {}, {}},

        StreamCase{"write", tool_use({{"name", "Write"}, {"input", {{"file_path", "src/main.cpp"}}}}),
                   "\r\n\x1b[38;5;76m● \x1b[1;37mWrite\x1b[0m \x1b[90msrc/main.cpp\x1b[0m\r\n", {}},
        StreamCase{"edit", tool_use({{"name", "Edit"}, {"input", {{"file_path", "README.md"}}}}),
                   "\r\n\x1b[38;5;214m● \x1b[1;37mEdit\x1b[0m \x1b[90mREADME.md\x1b[0m\r\n", {}},
        StreamCase{"read", tool_use({{"name", "Read"}, {"input", {{"file_path", "/tmp/ação.txt"}}}}),
                   "\r\n\x1b[38;5;75m● \x1b[1;37mRead\x1b[0m \x1b[90m/tmp/ação.txt\x1b[0m\r\n", {}},
        StreamCase{"read_without_input", tool_use({{"name", "Read"}}),
                   "\r\n\x1b[38;5;75m● \x1b[1;37mRead\x1b[0m \x1b[90m\x1b[0m\r\n", {}},
        StreamCase{"grep_pattern", tool_use({{"name", "Grep"}, {"input", {{"pattern", "TODO"}, {"query", "other"}}}}),
                   "\r\n\x1b[38;5;141m● \x1b[1;37mGrep\x1b[0m \x1b[90mTODO\x1b[0m\r\n", {}},
        StreamCase{"glob_query", tool_use({{"name", "Glob"}, {"input", {{"query", "**/*.ts"}}}}),
                   "\r\n\x1b[38;5;141m● \x1b[1;37mGlob\x1b[0m \x1b[90m**/*.ts\x1b[0m\r\n", {}},
        StreamCase{"bash_with_description",
                   tool_use({{"name", "Bash"},
                             {"input", {{"command", "  npm test\n"}, {"description", "Run the tests"}}}}),
                   "\r\n\x1b[38;5;214m● \x1b[1;37mBash\x1b[0m \x1b[90m# Run the tests\x1b[0m\r\n"
                   "  \x1b[33m$ npm test\x1b[0m\r\n",
                   {}},
        StreamCase{"bash", bash("ls -la"), bash_header("ls -la"), {}},
        StreamCase{"bash_two_lines", bash("cd src\nmake"), bash_header("cd src\r\n  $ make"), {}},
        StreamCase{"bash_three_lines", bash("a\nb\nc"), bash_header("a\r\n  $ b\r\n  $ c"), {}},
        // Collapsed at four lines; a first line of 80 bytes is still whole.
        StreamCase{"bash_four_lines", bash(kEightyBytes + "\n2\n3\n4"),
                   bash_header(kEightyBytes + " ... [4 linhas colapsadas]"), {}},
        StreamCase{"bash_heredoc_long_first_line", bash(kLongHeredoc),
                   bash_header(kLongHeredocStart + " ... [3 linhas colapsadas]"), {}},
        StreamCase{"bash_heredoc_double_quoted", bash("python - << \"EOF\"\nprint(1)"),
                   bash_header("python - << \"EOF\" ... [2 linhas colapsadas]"), {}},
        StreamCase{"other_tool", tool_use({{"name", "TodoWrite"}, {"input", {{"todos", json::array()}}}}),
                   "\r\n\x1b[38;5;180m● \x1b[1;37mTodoWrite\x1b[0m\r\n", {}},
        StreamCase{"tool_without_name", tool_use(json::object()),
                   "\r\n\x1b[38;5;180m● \x1b[1;37mtool\x1b[0m\r\n", {}},
        StreamCase{"several_tools_text_skipped",
                   assistant({{{"type", "text"}, {"text", "Vou ler."}},
                              {{"type", "tool_use"}, {"name", "Read"}, {"input", {{"file_path", "a"}}}},
                              {{"type", "tool_use"}, {"name", "Task"}}}),
                   "\r\n\x1b[38;5;75m● \x1b[1;37mRead\x1b[0m \x1b[90ma\x1b[0m\r\n"
                   "\r\n\x1b[38;5;180m● \x1b[1;37mTask\x1b[0m\r\n",
                   {}},
        StreamCase{"assistant_text_only", assistant({{{"type", "text"}, {"text", "Pronto."}}}), {}, {}},
        StreamCase{"content_at_top_level",
                   R"({"type":"assistant","content":[{"type":"tool_use","name":"Grep","input":{"pattern":"x"}}]})",
                   "\r\n\x1b[38;5;141m● \x1b[1;37mGrep\x1b[0m \x1b[90mx\x1b[0m\r\n", {}},

        StreamCase{"error_four_lines", tool_result(numbered_lines("e", 4) + "\n", true),
                   "  \x1b[31m⎿  Erro: e1\r\n  e2\r\n  e3\r\n  e4\x1b[0m\r\n", {}},
        StreamCase{"error_five_lines", tool_result(numbered_lines("e", 5), true),
                   "  \x1b[31m⎿  Erro: e1\r\n  e2\r\n  e3\r\n  e4\r\n"
                   "\x1b[90m  (... +1 linhas de erro)\x1b[0m\x1b[0m\r\n",
                   {}},
        StreamCase{"error_ten_lines", tool_result(numbered_lines("falha ", 10), true),
                   "  \x1b[31m⎿  Erro: falha 1\r\n  falha 2\r\n  falha 3\r\n  falha 4\r\n"
                   "\x1b[90m  (... +6 linhas de erro)\x1b[0m\x1b[0m\r\n",
                   {}},
        StreamCase{"result_empty", tool_result(" \n"), kDone, {}},
        StreamCase{"result_bash_no_output", tool_result("(Bash completed with no output)"), kDone, {}},
        StreamCase{"result_short", tool_result("  3 files changed\n"),
                   "  \x1b[90m⎿  3 files changed\x1b[0m\r\n", {}},
        StreamCase{"result_120_bytes", tool_result(std::string(120, 'z')),
                   "  \x1b[90m⎿  " + std::string(120, 'z') + "\x1b[0m\r\n", {}},
        StreamCase{"result_121_bytes", tool_result(std::string(121, 'z')), kDone, {}},
        StreamCase{"result_lines", tool_result(numbered_lines("", 3)),
                   "  \x1b[90m⎿  Concluído (3 linhas)\x1b[0m\r\n", {}},
        // Blocks without text (images) add no line.
        StreamCase{"result_blocks_joined",
                   tool_result(json::array({{{"type", "text"}, {"text", "a"}},
                                            {{"type", "image"}},
                                            {{"type", "text"}, {"text", "b"}}})),
                   "  \x1b[90m⎿  Concluído (2 linhas)\x1b[0m\r\n", {}},
        StreamCase{"user_prompt_text", R"({"type":"user","message":{"content":"olá"}})", {}, {}},

        StreamCase{"text_delta",
                   R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Olá\nmundo\n"}}})",
                   "Olá\r\nmundo\r\n", {}},
        StreamCase{"input_json_delta",
                   R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{\"a\""}}})",
                   {}, {}},
        StreamCase{"thinking_start",
                   R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking","thinking":""}}})",
                   "\r\n\x1b[90m\x1b[3m💭 [Raciocinando...]\x1b[0m\r\n", {}},
        StreamCase{"text_block_start",
                   R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text","text":""}}})",
                   {}, {}},
        StreamCase{"message_delta_usage",
                   R"({"type":"stream_event","event":{"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"input_tokens":10,"output_tokens":250,"cache_read_input_tokens":40}}})",
                   {}, TokenUsage{300, 0}},
        StreamCase{"message_delta_no_usage",
                   R"({"type":"stream_event","event":{"type":"message_delta","usage":{"output_tokens":0}}})",
                   {}, {}},
        StreamCase{"unknown_type", R"({"type":"rate_limit_event","status":"running_tool"})", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Usage printed on standard error -----------------------------------------------------

struct ScanCase {
    // Same rules as StreamCase::name: unique in its suite, with only letters, digits and
    // underscores.
    const char* name;
    std::string line;
    // Empty when the line gives neither a count nor a cost. One of the two is enough, and the
    // other is then 0: "Cost: $0.45" gives {0, 0.45}, whereas a stream event with a cost and no
    // tokens gives nothing.
    std::optional<TokenUsage> usage;
};

// A separate overload is needed because GoogleTest picks PrintTo by the parameter's type.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class UsageLine : public testing::TestWithParam<ScanCase> {};

// Feeds one line at a time, so the result depends on that line alone and a count is not carried
// over to the next.
TEST_P(UsageLine, GivesTheExpectedUsage) {
    const ScanCase& c = GetParam();
    const std::optional<TokenUsage> usage = scan_usage_line(c.line);
    // Guards the dereferences below, as in the stream test.
    ASSERT_EQ(usage.has_value(), c.usage.has_value());
    if (c.usage) {
        EXPECT_EQ(usage->tokens, c.usage->tokens);
        EXPECT_EQ(usage->cost, c.usage->cost);
    }
}

// Counts are read with their thousands commas, and the last acceptable one wins: "tokens: 100 so
// far, total: 250" gives 250. A count above 99,999,999 is passed over and the earlier one stays.
// In the first case 1,234 is taken and 567 is not, since no usage word introduces it. The cost
// comes from the first "$", so $0.02 is kept and the $0.10 session figure ignored. A cost of $1500
// or $2000 is rejected without dropping a token count on the same line.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageLine,
    testing::Values(
        ScanCase{"tokens_sent_and_cost",
                 "Tokens: 1,234 sent, 567 received. Cost: $0.02 message, $0.10 session.",
                 TokenUsage{1234, 0.02}},
        ScanCase{"cost_too_high", "Total cost: $1500", {}},
        ScanCase{"count_after_total", "Cost unknown; total 48,213", TokenUsage{48213, 0}},
        ScanCase{"count_before_tokens", "Processed 3,500 TOKENS in 2 requests", TokenUsage{3500, 0}},
        ScanCase{"cost_only", "Cost: $0.45", TokenUsage{0, 0.45}},
        // A count after "total" means nothing on a line that is not about usage.
        ScanCase{"no_usage_words", "total 5000 lines", {}},
        ScanCase{"later_count_wins", "tokens: 100 so far, total: 250", TokenUsage{250, 0}},
        ScanCase{"count_out_of_range", "tokens: 99,999,999 total: 100,000,000", TokenUsage{99'999'999, 0}},
        ScanCase{"zero_count", "tokens: 0", {}},
        // Only the first "$" is read.
        ScanCase{"first_dollar_not_a_number", "cost: $n/a (estimated $0.30)", {}},
        ScanCase{"cost_ends_sentence", "Total cost: $0.25.", TokenUsage{0, 0.25}},
        ScanCase{"count_kept_without_cost", "tokens: 800, cost: $2000", TokenUsage{800, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrino::agents
