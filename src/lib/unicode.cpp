#include "lib/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "lib/utf8.h"

namespace tavrino {
namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

struct LowerPair {
    char32_t from;
    char32_t to;
};

#include "lib/unicode_tables.inc"

template <std::size_t N>
bool in(const CodeRange (&table)[N], char32_t c) {
    const CodeRange* end = table + N;
    const CodeRange* it =
        std::upper_bound(table, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != table && c <= (it - 1)->last;
}

// The simple lower case of `c`: itself when it has none of its own.
char32_t simple_lower(char32_t c) {
    if (c < 0x10000) {
        const unsigned page = kLowerPageOf[c >> kLowerPageBits];
        return static_cast<char32_t>(static_cast<std::int32_t>(c) +
                                     kLowerPages[page][c & ((1u << kLowerPageBits) - 1)]);
    }
    const LowerPair* end = std::end(kLowerBeyond);
    const LowerPair* it = std::lower_bound(std::begin(kLowerBeyond), end, c,
                                           [](const LowerPair& p, char32_t v) { return p.from < v; });
    return it != end && it->from == c ? it->to : c;
}

bool is_cased(char32_t c) { return in(kCased, c); }
bool is_case_ignorable(char32_t c) { return in(kCaseIgnorable, c); }

// The code points of one well-formed stretch.
std::u32string decode(std::string_view valid) {
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t length = 0;
        out.push_back(decode_utf8_at(valid, i, length));
        i += length;
    }
    return out;
}

// Whether the capital sigma at `at` ends a word: a cased letter before it and none after,
// looking past case-ignorable characters on both sides (a character that is both counts as
// ignorable) and never beyond the stretch.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
    bool cased_before = false;
    for (std::size_t i = at; i > 0;) {
        const char32_t c = text[--i];
        if (is_case_ignorable(c)) continue;
        cased_before = is_cased(c);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (is_case_ignorable(c)) continue;
        return !is_cased(c);
    }
    return true;
}

// Full lower-casing of a well-formed stretch, root locale: each code point's simple lower
// case, except "İ", which becomes "i" with a combining dot above, and the capital sigma,
// which becomes ς at the end of a word.
void append_lowered(std::string& out, std::string_view valid) {
    bool ascii = true;
    for (char ch : valid) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        for (char ch : valid) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
        return;
    }
    const std::u32string text = decode(valid);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\u0130') {
            out.append("i\u0307");
        } else if (c == U'\u03A3') {
            append_utf8(out, is_final_sigma(text, i) ? U'\u03C2' : U'\u03C3');
        } else {
            append_utf8(out, simple_lower(c));
        }
    }
}

bool white_at(std::string_view text, std::size_t& i) {
    std::size_t length = 0;
    const char32_t c = decode_utf8_at(text, i, length);
    const bool ill_formed = c == 0xFFFD && length == 1;
    i += length;
    return !ill_formed && is_white_space(c);
}

}  // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return in(kWhiteSpace, c);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    return in(kAlphanumeric, c);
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
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;  // start of the well-formed stretch not yet appended
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        const char32_t c = decode_utf8_at(text, i, length);
        i += length;
        if (c != 0xFFFD || length != 1) continue;
        append_lowered(out, text.substr(run, start - run));
        out.append(text.substr(start, i - start));
        run = i;
    }
    append_lowered(out, text.substr(run));
    return out;
}

std::u32string lower_case_sources(char32_t c) {
    // Every code point whose simple lower case differs from it, by that lower case: built
    // once, on the first case-insensitive search.
    static const std::vector<std::pair<char32_t, char32_t>> pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        // Straight from the tables: only the pages that have lower cases, then the pairs
        // above U+10000.
        constexpr char32_t kPage = 1u << kLowerPageBits;
        for (char32_t base = 0; base < 0x10000; base += kPage) {
            const auto& deltas = kLowerPages[kLowerPageOf[base >> kLowerPageBits]];
            for (char32_t i = 0; i < kPage; ++i) {
                if (deltas[i] != 0) {
                    out.emplace_back(static_cast<char32_t>(static_cast<std::int32_t>(base + i) + deltas[i]),
                                     base + i);
                }
            }
        }
        for (const LowerPair& p : kLowerBeyond) out.emplace_back(p.to, p.from);
        // Σ at the end of a word lower-cases to ς, which its simple lower case does not say.
        out.emplace_back(U'\u03C2', U'\u03A3');
        std::sort(out.begin(), out.end());
        return out;
    }();
    std::u32string out;
    if (simple_lower(c) == c) out.push_back(c);
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<char32_t, char32_t>{c, 0});
    for (; it != pairs.end() && it->first == c; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace tavrino
