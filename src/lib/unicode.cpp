#include "lib/unicode.h"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrino {
namespace {

// The code point starting at `i`, advancing `i` past it; negative for a byte sequence
// that is not well-formed UTF-8 (then `i` skips the ill-formed part).
UChar32 next_code_point(std::string_view text, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    return c;
}

bool white_at(std::string_view text, std::size_t& i) {
    const UChar32 c = next_code_point(text, i);
    return c >= 0 && u_isUWhiteSpace(c);
}

void append_lowered(std::string& out, std::string_view valid) {
    if (valid.empty()) return;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
    // The root locale: a name means the same whatever language the user speaks, so no
    // Turkish dotless i or Lithuanian accents.
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
}

// Every (lower case, code point) pair where the two differ, by lower case: built once, on
// the first case-insensitive search, from the simple mappings of every code point.
const std::vector<std::pair<char32_t, char32_t>>& lower_case_pairs() {
    static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            const UChar32 lower = u_tolower(c);
            if (lower != c) out.emplace_back(static_cast<char32_t>(lower), static_cast<char32_t>(c));
        }
        // Σ at the end of a word lower-cases to ς, which its simple mapping does not say.
        out.emplace_back(U'\u03C2', U'\u03A3');
        std::sort(out.begin(), out.end());
        return out;
    }();
    return pairs;
}

}  // namespace

std::u32string lower_case_sources(char32_t c) {
    std::u32string out;
    if (u_tolower(static_cast<UChar32>(c)) == static_cast<UChar32>(c)) out.push_back(c);
    const auto& pairs = lower_case_pairs();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<char32_t, char32_t>{c, 0});
    for (; it != pairs.end() && it->first == c; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!white_at(text, next)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // White space is at most three bytes long, so its lead byte is at most two
        // continuation bytes back.
        std::size_t start = end - 1;
        while (start > begin && end - start < 3 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t next = start;
        if (!white_at(text, next) || next != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out;
    if (ascii) {
        out.reserve(text.size());
        for (char ch : text) {
            out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
        }
        return out;
    }
    std::size_t run = 0;  // start of the well-formed stretch not yet appended
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (next_code_point(text, i) >= 0) continue;
        append_lowered(out, text.substr(run, start - run));
        out.append(text.substr(start, i - start));
        run = i;
    }
    append_lowered(out, text.substr(run));
    return out;
}

}  // namespace tavrino
