// How the stream renderer reads a line as JSON: which lines count as events and which are
// shown as they are, and what an event means when it is odd (keys named twice, escapes,
// numbers at the edges of their types, deep nesting, huge strings). Each case gives the
// exact text and usage the line produces.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "commands/agents/stream_render.h"

namespace tavrino::agents {
namespace {

const std::string kSuccessLine = R"({"type":"result","subtype":"success"})";
const std::string kSuccess = "\r\n\x1b[1;32m✔ Finalizado com sucesso.\x1b[0m\r\n";

// What a line that is not an event shows: the line itself.
std::string shown_as_is(const std::string& line) { return line + "\r\n"; }

// A result event whose "x" member holds `value`: the renderer never reads "x", so the line
// tells only whether the value is JSON.
std::string success_with(const std::string& value) {
    return R"({"type":"result","subtype":"success","x":)" + value + "}";
}

std::string text_delta(const std::string& escaped_text) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" +
           escaped_text + R"("}}})";
}

std::string usage_line(const std::string& usage_members, const std::string& cost = "") {
    std::string line = R"({"type":"assistant","usage":{)" + usage_members + "}";
    if (!cost.empty()) line += R"(,"total_cost_usd":)" + cost;
    return line + "}";
}

std::string nested(int depth, int closing) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(closing), ']');
}

std::string read_header(const std::string& path) {
    return "\r\n\x1b[38;5;75m● \x1b[1;37mRead\x1b[0m \x1b[90m" + path + "\x1b[0m\r\n";
}

// Three million line feeds: the delta's text is about 6 MB, its line about 9 MB.
const std::string kHugeEscaped = [] {
    std::string text;
    for (int i = 0; i < 3'000'000; ++i) text += "x\\n";
    return text;
}();
const std::string kHugeShown = [] {
    std::string text;
    for (int i = 0; i < 3'000'000; ++i) text += "x\r\n";
    return text;
}();

struct ParseCase {
    const char* name;
    std::string line;
    std::optional<std::string> text;
    std::optional<TokenUsage> usage;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class StreamLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(StreamLineParse, GivesTheTextAndUsageOfTheLine) {
    const ParseCase& c = GetParam();
    const RenderedLine rendered = render_stream_line(c.line);
    EXPECT_EQ(rendered.text, c.text);
    ASSERT_EQ(rendered.usage.has_value(), c.usage.has_value());
    if (c.usage) {
        EXPECT_EQ(rendered.usage->tokens, c.usage->tokens);
        // Bit for bit: a cost of -0 and one of 0 are different texts in the event.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rendered.usage->cost),
                  std::bit_cast<std::uint64_t>(c.usage->cost))
            << rendered.usage->cost << " vs " << c.usage->cost;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NotJson, StreamLineParse,
    testing::Values(
        ParseCase{"trailing_word", kSuccessLine + " x", shown_as_is(kSuccessLine + " x"), {}},
        ParseCase{"second_document", kSuccessLine + "{}", shown_as_is(kSuccessLine + "{}"), {}},
        ParseCase{"extra_brace", kSuccessLine + "}", shown_as_is(kSuccessLine + "}"), {}},
        ParseCase{"trailing_comma", R"({"type":"result","subtype":"success",})",
                  shown_as_is(R"({"type":"result","subtype":"success",})"), {}},
        ParseCase{"missing_colon", R"({"type" "result"})", shown_as_is(R"({"type" "result"})"), {}},
        ParseCase{"leading_zero", success_with("01"), shown_as_is(success_with("01")), {}},
        ParseCase{"bare_point", success_with("1."), shown_as_is(success_with("1.")), {}},
        ParseCase{"not_a_number", success_with("NaN"), shown_as_is(success_with("NaN")), {}},
        ParseCase{"short_literal", success_with("nul"), shown_as_is(success_with("nul")), {}},
        ParseCase{"long_literal", success_with("truex"), shown_as_is(success_with("truex")), {}},
        ParseCase{"unknown_escape", success_with(R"("\x")"), shown_as_is(success_with(R"("\x")")), {}},
        ParseCase{"short_unicode_escape", success_with(R"("\u12")"),
                  shown_as_is(success_with(R"("\u12")")), {}},
        ParseCase{"raw_tab_in_string", success_with("\"a\tb\""), shown_as_is(success_with("\"a\tb\"")), {}},
        ParseCase{"lone_high_surrogate", text_delta(R"(\ud83d ok)"), shown_as_is(text_delta(R"(\ud83d ok)")), {}},
        ParseCase{"lone_low_surrogate", text_delta(R"(\ude00 ok)"), shown_as_is(text_delta(R"(\ude00 ok)")), {}},
        ParseCase{"high_surrogate_twice", text_delta(R"(\ud83d\ud83d)"),
                  shown_as_is(text_delta(R"(\ud83d\ud83d)")), {}},
        ParseCase{"invalid_utf8", text_delta("\xff"), shown_as_is(text_delta("\xff")), {}},
        ParseCase{"encoded_surrogate", text_delta("\xed\xa0\x80"), shown_as_is(text_delta("\xed\xa0\x80")), {}},
        // Out of a double's range: not a number nlohmann takes, so not an event either.
        ParseCase{"number_too_large", success_with("1e400"), shown_as_is(success_with("1e400")), {}},
        ParseCase{"unbalanced_deep", success_with(nested(1500, 1499)),
                  shown_as_is(success_with(nested(1500, 1499))), {}},
        ParseCase{"garbage_number", "123abc", "123abc\r\n", {}},
        ParseCase{"nul_first", std::string("\0", 1) + kSuccessLine,
                  shown_as_is(std::string("\0", 1) + kSuccessLine), {}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    JsonButNoEvent, StreamLineParse,
    testing::Values(
        ParseCase{"array_of_an_event", "[" + kSuccessLine + "]", {}, {}},
        ParseCase{"string", R"("texto")", {}, {}},
        ParseCase{"null", "null", {}, {}},
        ParseCase{"deep_array", nested(100'000, 100'000), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Events, StreamLineParse,
    testing::Values(
        // A byte-order mark before the event is skipped.
        ParseCase{"byte_order_mark", "\xef\xbb\xbf" + kSuccessLine, kSuccess, {}},
        // A NUL byte ends the input where nlohmann reads it; what follows is never seen.
        ParseCase{"after_nul", kSuccessLine + std::string("\0garbage", 8), kSuccess, {}},
        ParseCase{"tiny_number", success_with("1e-400"), kSuccess, {}},
        ParseCase{"long_exponent", success_with("1e0000000000000000000000001"), kSuccess, {}},
        ParseCase{"nested_1023", success_with(nested(1023, 1023)), kSuccess, {}},
        ParseCase{"nested_1500", success_with(nested(1500, 1500)), kSuccess, {}},
        ParseCase{"escaped_key", R"({"typ\u0065":"result","subtype":"success"})", kSuccess, {}},
        ParseCase{"escaped_value", R"({"type":"r\u0065sult","subtype":"success"})", kSuccess, {}},
        ParseCase{"surrogate_pair", text_delta(R"(\ud83d\ude00 ok)"), "😀 ok", {}},
        ParseCase{"escaped_nul", text_delta(R"(a\u0000b)"), std::string("a\0b", 3), {}},
        ParseCase{"escaped_solidus_and_feed", text_delta(R"(a\/b\nc)"), "a/b\r\nc", {}},
        ParseCase{"huge_string", text_delta(kHugeEscaped), kHugeShown, {}},

        // A key named twice means its last value, at every level.
        ParseCase{"type_twice_last_result", R"({"type":"system","type":"result","subtype":"success"})",
                  kSuccess, {}},
        ParseCase{"type_twice_last_system", R"({"type":"result","subtype":"success","type":"system"})",
                  {}, {}},
        ParseCase{"usage_twice",
                  R"({"type":"x","usage":{"input_tokens":5},"usage":{"output_tokens":7}})", {},
                  TokenUsage{7, 0}},
        ParseCase{"count_twice", usage_line(R"("input_tokens":5,"input_tokens":9)"), {}, TokenUsage{9, 0}},
        ParseCase{"count_twice_last_not_a_count", usage_line(R"("input_tokens":5,"input_tokens":"9")"), {}, {}},
        ParseCase{"cost_twice", usage_line(R"("output_tokens":1)", R"(0.5,"total_cost_usd":0.25)"), {},
                  TokenUsage{1, 0.25}},
        ParseCase{"delta_twice", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"},"delta":{"type":"text_delta","text":"b"}}})",
                  "b", {}},
        ParseCase{"message_twice",
                  R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"a"}}]},"message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"b"}}]}})",
                  read_header("b"), {}},
        ParseCase{"file_path_twice",
                  R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"a","file_path":"b"}}]}})",
                  read_header("b"), {}},
        ParseCase{"is_error_twice",
                  R"({"type":"user","message":{"content":[{"type":"tool_result","content":"boom","is_error":true,"is_error":false}]}})",
                  "  \x1b[90m⎿  boom\x1b[0m\r\n", {}},
        ParseCase{"block_text_twice",
                  R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"text":"a","text":"b"},{"text":5},"s",{"text":"c"}]}]}})",
                  "  \x1b[90m⎿  Concluído (2 linhas)\x1b[0m\r\n", {}},

        // Members of other types than expected count as missing.
        ParseCase{"message_not_an_object",
                  R"({"type":"assistant","message":5,"content":[{"type":"tool_use","name":"Read","input":{"file_path":"top"}}]})",
                  read_header("top"), {}},
        ParseCase{"blocks_of_other_types",
                  R"({"type":"assistant","message":{"content":[5,"x",null,{"type":"tool_use","name":7}]}})",
                  "\r\n\x1b[38;5;180m● \x1b[1;37mtool\x1b[0m\r\n", {}},
        ParseCase{"empty_tool_name", R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":""}]}})",
                  "\r\n\x1b[38;5;180m● \x1b[1;37m\x1b[0m\r\n", {}},
        ParseCase{"result_content_an_object",
                  R"({"type":"user","message":{"content":[{"type":"tool_result","content":{"text":"a"},"is_error":true}]}})",
                  "  \x1b[31m⎿  Erro: \x1b[0m\r\n", {}},
        ParseCase{"is_error_a_string",
                  R"({"type":"user","message":{"content":[{"type":"tool_result","content":"boom","is_error":"true"}]}})",
                  "  \x1b[90m⎿  boom\x1b[0m\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts are unsigned integers as written: nothing with a sign, a point or an exponent, and
// nothing past 64 bits (nlohmann reads those as floating point). The sum saturates.
INSTANTIATE_TEST_SUITE_P(
    Numbers, StreamLineParse,
    testing::Values(
        ParseCase{"largest_count", usage_line(R"("input_tokens":18446744073709551615,"output_tokens":3)"), {},
                  TokenUsage{UINT64_MAX, 0}},
        ParseCase{"count_past_64_bits", usage_line(R"("input_tokens":18446744073709551616,"output_tokens":3)"), {},
                  TokenUsage{3, 0}},
        ParseCase{"count_past_signed", usage_line(R"("input_tokens":9223372036854775808,"output_tokens":3)"), {},
                  TokenUsage{9223372036854775811ull, 0}},
        ParseCase{"count_with_point", usage_line(R"("output_tokens":3.0)"), {}, {}},
        ParseCase{"count_with_exponent", usage_line(R"("output_tokens":3e0)"), {}, {}},
        ParseCase{"count_a_boolean", usage_line(R"("output_tokens":true)"), {}, {}},
        ParseCase{"count_minus_zero", usage_line(R"("input_tokens":-0,"output_tokens":3)"), {}, TokenUsage{3, 0}},
        // An integer -0 is the integer 0, a cost of 0.0; -0.0 keeps its sign.
        ParseCase{"cost_integer_minus_zero", usage_line(R"("output_tokens":3)", "-0"), {}, TokenUsage{3, 0.0}},
        ParseCase{"cost_minus_zero", usage_line(R"("output_tokens":3)", "-0.0"), {}, TokenUsage{3, -0.0}},
        ParseCase{"cost_underflow", usage_line(R"("output_tokens":3)", "1e-400"), {}, TokenUsage{3, 0.0}},
        ParseCase{"cost_beyond_53_bits", usage_line(R"("output_tokens":3)", "9007199254740993"), {},
                  TokenUsage{3, static_cast<double>(9007199254740993ull)}},
        ParseCase{"cost_beyond_64_bits", usage_line(R"("output_tokens":3)", "123456789012345678901234567890"), {},
                  TokenUsage{3, 123456789012345678901234567890.0}},
        ParseCase{"cost_a_string", usage_line(R"("output_tokens":3)", R"("0.5")"), {}, TokenUsage{3, 0}},
        ParseCase{"cost_negative", usage_line(R"("output_tokens":3)", "-1.5"), {}, TokenUsage{3, -1.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines of every size go through one reader per thread: a huge one must leave it able to
// read the next, small or huge.
TEST(StreamLineParse, ReadsOnAfterHugeAndRefusedLines) {
    const std::string huge = text_delta(kHugeEscaped);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(render_stream_line(huge).text, kHugeShown);
        EXPECT_EQ(render_stream_line(kSuccessLine).text, kSuccess);
        EXPECT_EQ(render_stream_line(kSuccessLine + "}").text, shown_as_is(kSuccessLine + "}"));
        EXPECT_EQ(render_stream_line(text_delta("a")).text, "a");
    }
}

}  // namespace
}  // namespace tavrino::agents
