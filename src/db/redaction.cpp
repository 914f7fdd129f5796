#include "db/redaction.h"

#include <unicode/uchar.h>

#include <array>
#include <cstring>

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
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// Decodes the code point starting at `i`; `length` receives its size in bytes. An
// invalid sequence is one byte long and decodes to U+FFFD.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x80) return b0;
    std::size_t need = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        need = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    if (i + need >= s.size()) return 0xFFFD;
    for (std::size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    length = need + 1;
    return cp;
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
    char32_t cp = decode_at(s, start, length);
    if (start + length != end || cp == 0xFFFD) return std::nullopt;
    return cp;
}

bool joins_word(char32_t cp) {
    if (cp == U'_') return true;
    if (cp < 0x80) return (cp >= U'0' && cp <= U'9') || ((cp | 0x20) >= U'a' && (cp | 0x20) <= U'z');
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool ends_tail(char32_t cp) {
    switch (cp) {
        case U'"': case U'&': case U'\'': case U')': case U',': case U';':
        case U'<': case U'?': case U']': case U'`': case U'}':
            return true;
        default:
            break;
    }
    if (cp < 0x80) return cp == U' ' || (cp >= U'\t' && cp <= U'\r');
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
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
            if (ends_tail(decode_at(text, end, length))) break;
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
