/*
 * Judges from a file's name and text whether the text is plausibly whole, without compiling it.
 * Blank text and merge conflict markers fail for every file; after that the extension picks the
 * check: a JSON parse, a bracket count for the listed languages, or plain acceptance. The count is
 * a single pass that must know where strings and comments begin and end, since brackets inside
 * them do not count.
 */
#include "commands/git/syntax_integrity.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/unicode.h"

namespace tavrino::git {
namespace {

std::string extension_of(std::string_view file_name) {
    const std::size_t slash = file_name.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    // The last dot decides: "src/app.test.TS" gives "ts".
    const std::size_t dot = name.rfind('.');
    // "Makefile" has no extension, and neither has ".env": its only dot starts the name.
    if (dot == std::string_view::npos || dot == 0) return {};
    return to_lower(name.substr(dot + 1));
}

bool is_identifier_byte(unsigned char c, bool first) {
    // Non-ASCII bytes count as identifier characters: Rust accepts Unicode identifiers,
    // and no bracket or quote is ever part of a multi-byte character.
    if (c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && c >= '0' && c <= '9';
}

// In Rust a quote starts either a character literal or a lifetime/label ('a, 'static,
// 'outer:). It is a lifetime when an identifier follows and no closing quote comes right
// after it.
bool is_rust_lifetime(std::string_view text, std::size_t quote) {
    std::size_t i = quote + 1;
    if (i >= text.size() || !is_identifier_byte(static_cast<unsigned char>(text[i]), true)) {
        return false;
    }
    while (i < text.size() && is_identifier_byte(static_cast<unsigned char>(text[i]), false)) ++i;
    // For 'a' the scan stops at the closing quote, so it is a literal; for 'a> it stops at the
    // angle bracket, so it is a lifetime. An escape such as '\n' has already failed the identifier
    // test above.
    return i >= text.size() || text[i] != '\'';
}

bool brackets_balance(std::string_view ext, std::string_view text) {
    const bool py = ext == "py";
    const bool rs = ext == "rs";
    const bool backtick_strings =
        ext == "js" || ext == "ts" || ext == "go" || ext == "tsx" || ext == "jsx";

    enum class State { code, line_comment, block_comment, string };
    State state = State::code;
    char quote = 0;
    // Each kind of bracket is counted on its own; the order between kinds is not compared.
    std::array<long, 3> depth{};  // ( [ {

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The continue statements in this switch go on to the next character of the loop, so only
        // State::code reaches the tests below it.
        switch (state) {
            case State::line_comment:
                if (c == '\n') state = State::code;
                continue;
            case State::block_comment:
                if (c == '*' && next == '/') {
                    state = State::code;
                    ++i;
                }
                continue;
            case State::string:
                if (c == '\\') {
                    // Skips the escaped character, so that \" does not end the string.
                    ++i;
                } else if (c == quote) {
                    state = State::code;
                } else if (rs && quote == '\'' && c == '\n') {
                    return false;  // a character literal never spans lines
                }
                continue;
            case State::code:
                break;
        }
        if (!py && c == '/' && next == '/') {
            state = State::line_comment;
            ++i;
        } else if (py && c == '#') {
            state = State::line_comment;
        } else if (!py && c == '/' && next == '*') {
            state = State::block_comment;
            ++i;
        } else if (c == '"' || (c == '`' && backtick_strings)) {
            state = State::string;
            // Only the same quote ends the string. Python's """ needs no case of its own: it reads
            // as an empty string followed by an opened one.
            quote = c;
        } else if (c == '\'') {
            if (rs && is_rust_lifetime(text, i)) continue;
            state = State::string;
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth[c == '(' ? 0 : c == '[' ? 1 : 2];
        } else if (c == ')' || c == ']' || c == '}') {
            long& counter = depth[c == ')' ? 0 : c == ']' ? 1 : 2];
            // Fails at once, since ")(" would otherwise return to zero and pass.
            if (counter == 0) return false;
            --counter;
        }
    }
    // A line comment may run to the end of the text without a line feed; an open string or block
    // comment means the text was cut off.
    return depth == std::array<long, 3>{} && state != State::string &&
           state != State::block_comment;
}

}  // namespace

bool passes_syntax_integrity(std::string_view file_name, std::string_view text) {
    if (trim_white_space(text).empty()) return false;
    // A marker counts anywhere in the text, even within a string or comment.
    for (std::string_view marker : {"<<<<<<<", "=======", ">>>>>>>", "|||||||"}) {
        if (text.find(marker) != std::string_view::npos) return false;
    }
    const std::string ext = extension_of(file_name);
    if (ext == "json") return nlohmann::json::accept(text);
    for (std::string_view known : {"c", "rs", "js", "ts", "go", "py", "tsx", "jsx", "cpp", "java"}) {
        if (ext == known) return brackets_balance(ext, text);
    }
    return true;
}

}  // namespace tavrino::git
