#include "commands/agents/stream_render.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "commands/agents/claude_cli.h"
#include "lib/unicode.h"
#include "lib/utf8.h"

namespace tavrino::agents {
namespace {

using json = nlohmann::json;

// The most buffer a reading thread's parser keeps between lines (it takes a few times the
// longest line's size): far more than any event line, far less than a file's text pasted
// into one.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

// ---- Looking into an event without throwing ----------------------------------------------
// The CLI's events change between versions, so a field of another type than expected is
// treated as absent rather than as an error.
//
// A line is read by simdjson, which validates it whole (UTF-8, escapes, numbers, structure)
// at gigabytes a second into a tape it reuses from line to line, and nlohmann reads only
// what simdjson refuses: both accept the same JSON except that nlohmann also takes nesting
// deeper than simdjson's 1024 levels, integers beyond 64 bits (as floating point), a
// byte-order mark and anything after a NUL byte (its end of input). The renderer below is
// written once over the small set of questions it asks of a value, answered by each.

// A value of an nlohmann document, or nothing.
struct TreeValue {
    const json* value = nullptr;
};

TreeValue member(TreeValue parent, std::string_view key) {
    if (parent.value == nullptr || !parent.value->is_object()) return {};
    const auto it = parent.value->find(key);
    return {it == parent.value->end() ? nullptr : &*it};
}

std::string_view text_of(TreeValue value) {
    if (value.value == nullptr || !value.value->is_string()) return {};
    return value.value->get_ref<const std::string&>();
}

bool is_string(TreeValue value) { return value.value != nullptr && value.value->is_string(); }
bool is_array(TreeValue value) { return value.value != nullptr && value.value->is_array(); }
bool is_true(TreeValue value) {
    return value.value != nullptr && value.value->is_boolean() && value.value->get<bool>();
}

std::optional<std::uint64_t> unsigned_of(TreeValue value) {
    if (value.value == nullptr || !value.value->is_number_unsigned()) return std::nullopt;
    return value.value->get<std::uint64_t>();
}

std::optional<double> number_of(TreeValue value) {
    if (value.value == nullptr || !value.value->is_number()) return std::nullopt;
    return value.value->get<double>();
}

template <typename Visit>
void for_each_element(TreeValue array, Visit visit) {
    if (!is_array(array)) return;
    for (const json& element : *array.value) visit(TreeValue{&element});
}

// A value of a simdjson document, or nothing.
struct TapeValue {
    simdjson::dom::element value;
    bool present = false;
};

TapeValue member(const TapeValue& parent, std::string_view key) {
    simdjson::dom::object object;
    if (!parent.present || parent.value.get_object().get(object) != simdjson::SUCCESS) return {};
    // An object that names a key twice means its last value, as nlohmann (and JavaScript)
    // read it; simdjson's own look-up would give the first.
    TapeValue found;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == key) found = {field.value, true};
    }
    return found;
}

std::string_view text_of(const TapeValue& value) {
    std::string_view text;
    if (!value.present || value.value.get_string().get(text) != simdjson::SUCCESS) return {};
    return text;
}

bool is_string(const TapeValue& value) { return value.present && value.value.is_string(); }
bool is_array(const TapeValue& value) { return value.present && value.value.is_array(); }
bool is_true(const TapeValue& value) {
    bool flag = false;
    return value.present && value.value.get_bool().get(flag) == simdjson::SUCCESS && flag;
}

// nlohmann calls every integer written without a minus sign unsigned; simdjson keeps those up
// to 2^63 - 1 as signed. ("-0" is signed to one and zero to the other, which adds nothing.)
std::optional<std::uint64_t> unsigned_of(const TapeValue& value) {
    if (!value.present) return std::nullopt;
    switch (value.value.type()) {
        case simdjson::dom::element_type::INT64: {
            const std::int64_t count = value.value.get_int64().value_unsafe();
            if (count < 0) return std::nullopt;
            return static_cast<std::uint64_t>(count);
        }
        case simdjson::dom::element_type::UINT64: return value.value.get_uint64().value_unsafe();
        default: return std::nullopt;
    }
}

std::optional<double> number_of(const TapeValue& value) {
    if (!value.present) return std::nullopt;
    switch (value.value.type()) {
        case simdjson::dom::element_type::INT64:
            return static_cast<double>(value.value.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64:
            return static_cast<double>(value.value.get_uint64().value_unsafe());
        case simdjson::dom::element_type::DOUBLE: return value.value.get_double().value_unsafe();
        default: return std::nullopt;
    }
}

template <typename Visit>
void for_each_element(const TapeValue& array, Visit visit) {
    simdjson::dom::array elements;
    if (!array.present || array.value.get_array().get(elements) != simdjson::SUCCESS) return;
    for (const simdjson::dom::element element : elements) visit(TapeValue{element, true});
}

template <typename Value>
std::string_view text_member(const Value& value, std::string_view key) {
    return text_of(member(value, key));
}

// The sum of the token counts an event reports. Cache writes are left out: they are billed
// apart and would count the same prompt twice. A garbled line must not wrap around to a
// small count, so the sum saturates.
template <typename Value>
std::uint64_t token_sum(const Value& usage) {
    std::uint64_t sum = 0;
    for (std::string_view key : {"input_tokens", "output_tokens", "cache_read_input_tokens"}) {
        const std::optional<std::uint64_t> add = unsigned_of(member(usage, key));
        if (!add) continue;
        sum = *add > std::numeric_limits<std::uint64_t>::max() - sum
                  ? std::numeric_limits<std::uint64_t>::max()
                  : sum + *add;
    }
    return sum;
}

// ---- Text helpers ---------------------------------------------------------------------

std::size_t line_count(std::string_view text) {
    std::size_t lines = 1;
    for (char ch : text) lines += ch == '\n' ? 1 : 0;
    return lines;
}

void append_replacing_line_feeds(std::string& out, std::string_view text,
                                 std::string_view replacement) {
    for (std::size_t from = 0;;) {
        const std::size_t feed = text.find('\n', from);
        if (feed == std::string_view::npos) {
            out.append(text.substr(from));
            return;
        }
        out.append(text.substr(from, feed - from));
        out.append(replacement);
        from = feed + 1;
    }
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = 0;
        decode_utf8_at(text, end, length);
        if (end + length > limit) break;
        end += length;
    }
    return text.substr(0, end);
}

// ---- Tool calls -----------------------------------------------------------------------

#define ESC "\x1b"

constexpr std::string_view kReset = ESC "[0m";
constexpr std::string_view kGrey = ESC "[90m";

// A heredoc's body is a file's worth of text, not something to read in a pane.
constexpr std::array<std::string_view, 5> kHeredocMarkers = {
    "<< 'EOF'", "<< EOF", "<< 'END'", "<< END", "<< \"EOF\"",
};
constexpr std::size_t kMaxCommandLines = 3;
constexpr std::size_t kMaxFirstLineBytes = 80;
constexpr std::size_t kCutFirstLineBytes = 77;

void append_command(std::string& out, std::string_view command) {
    command = trim_white_space(command);
    const std::size_t lines = line_count(command);
    bool heredoc = false;
    for (std::string_view marker : kHeredocMarkers) {
        heredoc = heredoc || command.find(marker) != std::string_view::npos;
    }
    if (!heredoc && lines <= kMaxCommandLines) {
        append_replacing_line_feeds(out, command, "\r\n  $ ");
        return;
    }
    std::string_view first = command.substr(0, command.find('\n'));
    if (first.size() > kMaxFirstLineBytes) first = utf8_prefix(first, kCutFirstLineBytes);
    out.append(first);
    out.append(" ... [");
    out.append(std::to_string(lines));
    out.append(" linhas colapsadas]");
}

void append_tool_name(std::string& out, std::string_view colour, std::string_view name) {
    out.append("\r\n" ESC "[38;5;");
    out.append(colour);
    out.append("m● " ESC "[1;37m");
    out.append(name);
    out.append(kReset);
}

void append_detail(std::string& out, std::string_view detail) {
    out.push_back(' ');
    out.append(kGrey);
    out.append(detail);
    out.append(kReset);
}

template <typename Value>
void append_tool_header(std::string& out, const Value& tool) {
    const Value name_value = member(tool, "name");
    const std::string_view name = is_string(name_value) ? text_of(name_value) : "tool";
    const Value input = member(tool, "input");

    if (name == "Write" || name == "Edit" || name == "Read") {
        append_tool_name(out, name == "Write" ? "76" : name == "Edit" ? "214" : "75", name);
        append_detail(out, text_member(input, "file_path"));
    } else if (name == "Grep" || name == "Glob") {
        // An empty pattern or description says no more than a missing one.
        std::string_view pattern = text_member(input, "pattern");
        if (pattern.empty()) pattern = text_member(input, "query");
        append_tool_name(out, "141", name);
        append_detail(out, pattern);
    } else if (name == "Bash") {
        append_tool_name(out, "214", name);
        const std::string_view description = text_member(input, "description");
        if (!description.empty()) {
            out.append(" " ESC "[90m# ");
            out.append(description);
            out.append(kReset);
            out.append("\r\n  " ESC "[33m$ ");
        } else {
            out.append(" " ESC "[33m$ ");
        }
        append_command(out, text_member(input, "command"));
        out.append(kReset);
    } else {
        append_tool_name(out, "180", name);
    }
    out.append("\r\n");
}

constexpr std::size_t kMaxErrorLines = 4;
constexpr std::size_t kMaxInlineResultBytes = 120;
constexpr std::string_view kDone = "  " ESC "[32m✔" ESC "[0m " ESC "[90mConcluído" ESC "[0m\r\n";

template <typename Value>
void append_tool_result(std::string& out, const Value& result) {
    const Value content_value = member(result, "content");
    std::string joined;  // only an array of blocks needs a copy
    std::string_view content = text_of(content_value);
    if (is_array(content_value)) {
        bool first = true;
        for_each_element(content_value, [&](const Value& block) {
            const Value text = member(block, "text");
            if (!is_string(text)) return;
            if (!first) joined.push_back('\n');
            joined.append(text_of(text));
            first = false;
        });
        content = joined;
    }
    content = trim_white_space(content);
    const std::size_t lines = line_count(content);

    if (is_true(member(result, "is_error"))) {
        out.append("  " ESC "[31m⎿  Erro: ");
        if (lines <= kMaxErrorLines) {
            append_replacing_line_feeds(out, content, "\r\n  ");
        } else {
            std::size_t end = 0;
            for (std::size_t kept = 0; kept < kMaxErrorLines; ++kept) {
                end = content.find('\n', end + (kept == 0 ? 0 : 1));
            }
            append_replacing_line_feeds(out, content.substr(0, end), "\r\n  ");
            out.append("\r\n" ESC "[90m  (... +");
            out.append(std::to_string(lines - kMaxErrorLines));
            out.append(" linhas de erro)" ESC "[0m");
        }
        out.append(kReset);
        out.append("\r\n");
    } else if (content.empty() || content == "(Bash completed with no output)") {
        out.append(kDone);
    } else if (lines == 1) {
        if (content.size() <= kMaxInlineResultBytes) {
            out.append("  " ESC "[90m⎿  ");
            out.append(content);
            out.append(kReset);
            out.append("\r\n");
        } else {
            out.append(kDone);
        }
    } else {
        out.append("  " ESC "[90m⎿  Concluído (");
        out.append(std::to_string(lines));
        out.append(" linhas)" ESC "[0m\r\n");
    }
}

// The blocks of a message: the CLI nests them under "message", older builds put them at the
// top level.
template <typename Value>
Value content_blocks(const Value& event) {
    const Value nested = member(member(event, "message"), "content");
    if (is_array(nested)) return nested;
    const Value top = member(event, "content");
    return is_array(top) ? top : Value{};
}

template <typename Value, typename AppendBlock>
std::string render_blocks(const Value& event, std::string_view block_type, AppendBlock append) {
    std::string out;
    for_each_element(content_blocks(event), [&](const Value& block) {
        if (text_member(block, "type") == block_type) append(out, block);
    });
    return out;
}

template <typename Value>
std::string render_stream_event(const Value& event, std::optional<TokenUsage>& usage) {
    const std::string_view type = text_member(event, "type");
    if (type == "content_block_delta") {
        const Value delta = member(event, "delta");
        if (text_member(delta, "type") != "text_delta") return {};
        std::string out;
        append_replacing_line_feeds(out, text_member(delta, "text"), "\r\n");
        return out;
    }
    if (type == "content_block_start") {
        if (text_member(member(event, "content_block"), "type") != "thinking") return {};
        return "\r\n" ESC "[90m" ESC "[3m💭 [Raciocinando...]" ESC "[0m\r\n";
    }
    if (type == "message_delta") {
        // Partial messages carry their usage here, with no price attached.
        const std::uint64_t tokens = token_sum(member(event, "usage"));
        if (tokens > 0) usage = TokenUsage{tokens, 0};
    }
    return {};
}

template <typename Value>
std::string render_event(const Value& event, std::optional<TokenUsage>& usage) {
    const std::string_view type = text_member(event, "type");
    if (type == "system") {
        if (text_member(event, "subtype") != "status" ||
            text_member(event, "status") != "running_tool") {
            return {};
        }
        return ESC "[90m⏳ [Executando...]" ESC "[0m\r\n";
    }
    if (type == "result") {
        if (text_member(event, "subtype") != "success") return {};
        return "\r\n" ESC "[1;32m✔ Finalizado com sucesso." ESC "[0m\r\n";
    }
    if (type == "assistant") return render_blocks(event, "tool_use", append_tool_header<Value>);
    if (type == "user") return render_blocks(event, "tool_result", append_tool_result<Value>);
    if (type == "stream_event") return render_stream_event(member(event, "event"), usage);
    return {};
}

// Usage and text of one event object.
template <typename Value>
RenderedLine render_object(const Value& event) {
    RenderedLine rendered;
    const std::uint64_t tokens = token_sum(member(event, "usage"));
    if (tokens > 0) {
        rendered.usage = TokenUsage{tokens, number_of(member(event, "total_cost_usd")).value_or(0)};
    }
    std::string text = render_event(event, rendered.usage);
    if (!text.empty()) rendered.text = std::move(text);
    return rendered;
}

#undef ESC

// ---- Usage in prose ---------------------------------------------------------------------

constexpr double kMaxCost = 1000;
constexpr std::uint64_t kMaxTokens = 99'999'999;

bool is_ascii_alphanumeric(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The amount after the line's first "$". A full stop ending the sentence ("$0.25.") is not
// part of it: the amount is the longest number the run of digits and points starts with.
std::optional<double> cost_in(std::string_view line) {
    const std::size_t dollar = line.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    const char* begin = line.data() + dollar + 1;
    const char* end = begin;
    const char* const line_end = line.data() + line.size();
    while (end != line_end && ((*end >= '0' && *end <= '9') || *end == '.')) ++end;
    double cost = 0;
    const auto [ptr, error] = std::from_chars(begin, end, cost, std::chars_format::fixed);
    if (error != std::errc{} || !(cost > 0 && cost < kMaxCost)) return std::nullopt;
    return cost;
}

// A word read as a count: punctuation around it and thousands separators are dropped, so
// "(1,234)," is 1234.
std::optional<std::uint64_t> count_in(std::string_view word) {
    std::size_t begin = 0;
    std::size_t end = word.size();
    while (begin < end && !is_ascii_alphanumeric(word[begin])) ++begin;
    while (end > begin && !is_ascii_alphanumeric(word[end - 1])) --end;
    if (begin == end) return std::nullopt;
    // Past the limit the value only has to stay out of range, so it stops growing there
    // and long runs of digits cannot overflow. Stripping has already taken any sign off.
    std::uint64_t value = 0;
    for (char ch : word.substr(begin, end - begin)) {
        if (ch == ',') continue;
        if (ch < '0' || ch > '9') return std::nullopt;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(ch - '0'),
                                        kMaxTokens + 1);
    }
    if (value < 1 || value > kMaxTokens) return std::nullopt;
    return value;
}

bool is_separator_at(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        length = 1;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    return is_white_space(decode_utf8_at(text, i, length));
}

// The next white-space-separated word at or after `i`, which is left past it; empty at the
// end of the text.
std::string_view next_word(std::string_view text, std::size_t& i) {
    std::size_t length = 0;
    while (i < text.size() && is_separator_at(text, i, length)) i += length;
    const std::size_t begin = i;
    while (i < text.size() && !is_separator_at(text, i, length)) i += length;
    return text.substr(begin, i - begin);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

RenderedLine render_stream_line(std::string_view line) {
    RenderedLine rendered;
    line = trim_white_space(line);
    if (line.empty() || contains(line, claude::kUnrecognizedModelMarker)) return rendered;

    // One parser per reading thread: its buffers are sized by the longest line it has seen
    // and reused for every line after, so a line costs no allocation of its own.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(line.data(), line.size()).get(root) == simdjson::SUCCESS) {
        // Every event is an object; a bare number or list is nothing the pane could show,
        // and echoing it would only look like a stray event.
        if (root.is_object()) rendered = render_object(TapeValue{root, true});
        // One huge line must not keep its buffers (several times its size) for the rest
        // of the task.
        if (parser.capacity() > kKeptParserCapacity) parser = simdjson::dom::parser();
        return rendered;
    }
    if (parser.capacity() > kKeptParserCapacity) parser = simdjson::dom::parser();

    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded()) {
        // Whatever the CLI prints outside its events (a crash, a warning) is shown as it is.
        rendered.text.emplace(line);
        rendered.text->append("\r\n");
        return rendered;
    }
    if (event.is_object()) rendered = render_object(TreeValue{&event});
    return rendered;
}

std::optional<TokenUsage> scan_usage_line(std::string_view line) {
    const std::string lowered = to_lower(line);
    const std::string_view text = lowered;
    if (!contains(text, "token") && !contains(text, "cost") && !contains(text, "$")) {
        return std::nullopt;
    }
    const std::optional<double> cost = cost_in(text);

    // A count is a token count when the word before names it ("Tokens: 1,234", "total
    // 5000") or the word after does ("5000 tokens"); the last such count wins, as totals
    // tend to come last.
    std::optional<std::uint64_t> tokens;
    std::size_t i = 0;
    std::string_view before;
    std::string_view word = next_word(text, i);
    while (!word.empty()) {
        const std::string_view after = next_word(text, i);
        if (const auto count = count_in(word)) {
            if (contains(before, "token") || contains(before, "total") ||
                contains(before, "usage") || contains(after, "tok")) {
                tokens = count;
            }
        }
        before = word;
        word = after;
    }

    if (tokens) return TokenUsage{*tokens, cost.value_or(0)};
    if (cost) return TokenUsage{0, *cost};
    return std::nullopt;
}

}  // namespace tavrino::agents
