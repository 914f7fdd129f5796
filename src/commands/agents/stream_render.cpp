#include "commands/agents/stream_render.h"

#include <nlohmann/json.hpp>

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

// ---- Looking into an event without throwing ----------------------------------------------
// The CLI's events change between versions, so a field of another type than expected is
// treated as absent rather than as an error.

const json* member(const json* value, std::string_view key) {
    if (value == nullptr || !value->is_object()) return nullptr;
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

std::string_view text_of(const json* value) {
    if (value == nullptr || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

std::string_view text_member(const json* value, std::string_view key) {
    return text_of(member(value, key));
}

bool is_array(const json* value) { return value != nullptr && value->is_array(); }

// The sum of the token counts an event reports. Cache writes are left out: they are billed
// apart and would count the same prompt twice. A garbled line must not wrap around to a
// small count, so the sum saturates.
std::uint64_t token_sum(const json* usage) {
    std::uint64_t sum = 0;
    for (std::string_view key : {"input_tokens", "output_tokens", "cache_read_input_tokens"}) {
        const json* count = member(usage, key);
        if (count == nullptr || !count->is_number_unsigned()) continue;
        const auto add = count->get<std::uint64_t>();
        sum = add > std::numeric_limits<std::uint64_t>::max() - sum
                  ? std::numeric_limits<std::uint64_t>::max()
                  : sum + add;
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

void append_tool_header(std::string& out, const json& tool) {
    const json* name_value = member(&tool, "name");
    const std::string_view name =
        name_value != nullptr && name_value->is_string() ? text_of(name_value) : "tool";
    const json* input = member(&tool, "input");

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

void append_tool_result(std::string& out, const json& result) {
    const json* content_value = member(&result, "content");
    std::string joined;  // only an array of blocks needs a copy
    std::string_view content = text_of(content_value);
    if (is_array(content_value)) {
        bool first = true;
        for (const json& block : *content_value) {
            const json* text = member(&block, "text");
            if (text == nullptr || !text->is_string()) continue;
            if (!first) joined.push_back('\n');
            joined.append(text_of(text));
            first = false;
        }
        content = joined;
    }
    content = trim_white_space(content);
    const std::size_t lines = line_count(content);

    const json* is_error = member(&result, "is_error");
    if (is_error != nullptr && is_error->is_boolean() && is_error->get<bool>()) {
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
const json* content_blocks(const json& event) {
    const json* nested = member(member(&event, "message"), "content");
    if (is_array(nested)) return nested;
    const json* top = member(&event, "content");
    return is_array(top) ? top : nullptr;
}

template <typename AppendBlock>
std::string render_blocks(const json& event, std::string_view block_type, AppendBlock append) {
    std::string out;
    const json* blocks = content_blocks(event);
    if (blocks == nullptr) return out;
    for (const json& block : *blocks) {
        if (text_member(&block, "type") == block_type) append(out, block);
    }
    return out;
}

std::string render_stream_event(const json* event, std::optional<TokenUsage>& usage) {
    const std::string_view type = text_member(event, "type");
    if (type == "content_block_delta") {
        const json* delta = member(event, "delta");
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

std::string render_event(const json& event, std::optional<TokenUsage>& usage) {
    const std::string_view type = text_member(&event, "type");
    if (type == "system") {
        if (text_member(&event, "subtype") != "status" ||
            text_member(&event, "status") != "running_tool") {
            return {};
        }
        return ESC "[90m⏳ [Executando...]" ESC "[0m\r\n";
    }
    if (type == "result") {
        if (text_member(&event, "subtype") != "success") return {};
        return "\r\n" ESC "[1;32m✔ Finalizado com sucesso." ESC "[0m\r\n";
    }
    if (type == "assistant") return render_blocks(event, "tool_use", append_tool_header);
    if (type == "user") return render_blocks(event, "tool_result", append_tool_result);
    if (type == "stream_event") return render_stream_event(member(&event, "event"), usage);
    return {};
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

    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded()) {
        // Whatever the CLI prints outside its events (a crash, a warning) is shown as it is.
        rendered.text.emplace(line);
        rendered.text->append("\r\n");
        return rendered;
    }
    // Every event is an object; a bare number or list is nothing the pane could show, and
    // echoing it would only look like a stray event.
    if (!event.is_object()) return rendered;

    const std::uint64_t tokens = token_sum(member(&event, "usage"));
    if (tokens > 0) {
        const json* cost = member(&event, "total_cost_usd");
        rendered.usage =
            TokenUsage{tokens, cost != nullptr && cost->is_number() ? cost->get<double>() : 0};
    }
    std::string text = render_event(event, rendered.usage);
    if (!text.empty()) rendered.text = std::move(text);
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
