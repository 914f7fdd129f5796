#include "db/redaction.h"

#include <array>
#include <cstring>

#include "lib/unicode.h"
#include "lib/utf8.h"

namespace tavrino::db {
namespace {

struct Pattern {
    std::string_view prefix;
    std::size_t min_tail;  // bytes
};

// Vendors' published formats, tried in this order: the specific before the generic, so
// that an Anthropic key is not half-caught as a generic one, and a bearer header with a
// JWT becomes one marker rather than two.
constexpr std::array<Pattern, 8> kPatterns = {{
    {"sk-ant-", 20},          // Anthropic API key
    {"sk-", 20},              // generic secret key (OpenAI and others)
    {"ghp_", 15},             // GitHub classic personal access token
    {"github_pat_", 20},      // GitHub fine-grained personal access token
    {"Bearer eyJ", 20},       // HTTP bearer credential holding a JWT
    {"sb_publishable_", 15},  // Supabase publishable key
    {"sb_secret_", 15},       // Supabase secret key
    {"eyJ", 25},              // JWT: base64 of '{"'
}};

// Every prefix above contains one of these; if none occurs, nothing can match.
constexpr std::array<std::string_view, 5> kCheapNeedles = {"sk-", "ghp_", "github_pat_", "eyJ",
                                                           "sb_"};

bool contains(std::string_view haystack, std::string_view needle) {
    // memmem must not see the null pointer of an empty view.
    return !haystack.empty() &&
           memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// The code point that ends just before `end`, or nothing when that is not a whole,
// valid character.
std::optional<char32_t> decode_before(std::string_view s, std::size_t end) {
    std::size_t start = end;
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    std::size_t length = 0;
    char32_t cp = decode_utf8_at(s, start, length);
    if (start + length != end || cp == 0xFFFD) return std::nullopt;
    return cp;
}

bool joins_word(char32_t cp) { return cp == U'_' || is_alphanumeric(cp); }

bool ends_tail(char32_t cp) {
    switch (cp) {
        case U'"': case U'&': case U'\'': case U')': case U',': case U';':
        case U'<': case U'?': case U']': case U'`': case U'}':
            return true;
        default:
            break;
    }
    if (cp < 0x80) return cp == U' ' || (cp >= U'\t' && cp <= U'\r');
    return is_white_space(cp);
}

// Applies one pattern over `text`; returns true when it replaced anything.
bool apply(const Pattern& pattern, std::string_view text, std::string& out) {
    std::size_t pos = text.find(pattern.prefix);
    if (pos == std::string_view::npos) return false;
    bool replaced = false;
    std::size_t copied = 0;  // text[0, copied) is already in `out`
    out.clear();
    while (pos != std::string_view::npos) {
        const std::size_t tail_start = pos + pattern.prefix.size();
        if (pos > 0) {
            auto before = decode_before(text, pos);
            if (before && joins_word(*before)) {
                pos = text.find(pattern.prefix, tail_start);
                continue;
            }
        }
        std::size_t end = tail_start;
        while (end < text.size()) {
            std::size_t length = 0;
            if (ends_tail(decode_utf8_at(text, end, length))) break;
            end += length;
        }
        if (end - tail_start >= pattern.min_tail) {
            out.append(text.substr(copied, pos - copied));
            out.append(kRedactedMarker);
            copied = end;
            replaced = true;
            pos = text.find(pattern.prefix, end);
        } else {
            pos = text.find(pattern.prefix, tail_start);
        }
    }
    if (replaced) out.append(text.substr(copied));
    return replaced;
}

}  // namespace

std::optional<std::string> redact_secrets(std::string_view text) {
    bool any = false;
    for (std::string_view needle : kCheapNeedles) {
        if (contains(text, needle)) {
            any = true;
            break;
        }
    }
    if (!any) return std::nullopt;

    std::string current(text);
    std::string next;
    for (const Pattern& pattern : kPatterns) {
        if (apply(pattern, current, next)) current.swap(next);
    }
    return current;
}

}  // namespace tavrino::db
