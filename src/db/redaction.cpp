#include "db/redaction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/find_bytes.h"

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
    return platform::contains_bytes(haystack, needle);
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

// ---- Escape sequences and encoded characters -------------------------------------------
// Terminal output colours a key by putting an escape sequence right before it, and the
// sequence's last byte is a letter ("\x1b[90m"); a URL or a JSON string puts an encoded
// character there ("key%3D", "\n" written out). Such a letter or digit is not part of a
// word, so a prefix after it still starts a credential.

// Parameter and intermediate bytes of an escape sequence.
bool is_sequence_byte(char c) { return c >= 0x20 && c <= 0x3F; }
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_final_byte(char c) { return c >= 0x30 && c <= 0x7E; }

// No real sequence has more parameter bytes than this; the bound keeps every look-back short.
constexpr std::size_t kMaxSequenceBytes = 32;

bool ends_with_hex(std::string_view s, std::size_t digits) {
    if (s.size() < digits) return false;
    for (std::size_t i = s.size() - digits; i < s.size(); ++i) {
        if (!is_hex(s[i])) return false;
    }
    return true;
}

// Whether `s` ends with the escape character: the byte itself, or the ways programs write
// it out when they print escaped text ("\u001b", "\x1b", "\033", "\e", "^[").
bool ends_with_escape(std::string_view s) {
    if (s.ends_with('\x1b') || s.ends_with("\\033") || s.ends_with("\\e") || s.ends_with("^[")) {
        return true;
    }
    const auto written = [&](std::string_view lead) {
        if (s.size() < lead.size() + 2 || !s.substr(0, s.size() - 2).ends_with(lead)) return false;
        const std::string_view code = s.substr(s.size() - 2);
        return code[0] == '1' && (code[1] == 'b' || code[1] == 'B');
    };
    return written("\\x") || written("\\u00");
}

// Whether `s` ends with a control sequence introducer: the escape character and "[", or
// the single C1 character U+009B.
bool ends_with_csi(std::string_view s) {
    if (s.ends_with("\xC2\x9B")) return true;
    return s.ends_with('[') && ends_with_escape(s.substr(0, s.size() - 1));
}

// Whether `text[0, end)` ends with a whole escape sequence or an encoded character.
bool ends_encoded(std::string_view text, std::size_t end) {
    const std::string_view before = text.substr(0, end);
    if (before.empty()) return false;
    // Percent-encoding: "%3D".
    if (before.size() >= 3 && before[before.size() - 3] == '%' && ends_with_hex(before, 2)) {
        return true;
    }
    // Backslash escapes written out: "\n", "\t", "\x3d", "\u0020".
    if (before.size() >= 2 && before[before.size() - 2] == '\\' &&
        std::string_view("abefnrtv0").find(before.back()) != std::string_view::npos) {
        return true;
    }
    if (before.size() >= 4 && before.substr(before.size() - 4, 2) == "\\x" &&
        ends_with_hex(before, 2)) {
        return true;
    }
    if (before.size() >= 6 && before.substr(before.size() - 6, 2) == "\\u" &&
        ends_with_hex(before, 4)) {
        return true;
    }
    // An escape sequence: the escape character, parameter and intermediate bytes, and a
    // final byte ("\x1b[1;37m", "\x1b(B", "\x1b" "7").
    const char final_byte = before.back();
    if (!is_final_byte(final_byte)) return false;
    std::size_t start = before.size() - 1;
    for (std::size_t n = 0;
         start > 0 && n < kMaxSequenceBytes && is_sequence_byte(before[start - 1]); ++n) {
        --start;
    }
    const std::string_view lead = before.substr(0, start);
    return ends_with_escape(lead) || (final_byte >= 0x40 && ends_with_csi(lead));
}

// Whether a cut at `at` would fall inside an escape sequence: the bytes just before it are
// parameter or intermediate bytes following an escape character or an introducer.
// Every place the walk back passes is tried, not only where it stops: the digits of an
// escape character written out ("\033") are parameter bytes too, so the longest run of them
// can step over the very escape that opened the sequence.
bool inside_sequence(std::string_view text, std::size_t at) {
    std::size_t start = at;
    for (std::size_t n = 0; start > 0 && n < kMaxSequenceBytes && is_sequence_byte(text[start - 1]);
         ++n) {
        --start;
        const std::string_view lead = text.substr(0, start);
        if (ends_with_escape(lead) || ends_with_csi(lead)) return true;
    }
    return false;
}

// The whole escape sequences in `span` (a redacted key), in order: the marker takes the
// key's place, but a colour the key was printed in still has to end where it did. A
// sequence cut by the end of the span goes with the key; so does one whose last byte could
// pass for a parameter byte, since a prefix after the marker must not be judged by bytes
// the text did not have there.
void append_sequences(std::string_view span, std::string& out) {
    std::size_t i = 0;
    while (i < span.size()) {
        const bool c1 = span.substr(i).starts_with("\xC2\x9B");
        if (span[i] != '\x1b' && !c1) {
            ++i;
            continue;
        }
        std::size_t end = i + (c1 ? 2 : 1);
        const bool csi = c1 || (end < span.size() && span[end] == '[');
        if (csi && !c1) ++end;
        while (end < span.size() &&
               (csi ? is_sequence_byte(span[end]) : span[end] >= 0x20 && span[end] <= 0x2F)) {
            ++end;
        }
        if (end < span.size() && span[end] >= 0x40 && span[end] <= 0x7E) {
            out.append(span.substr(i, end + 1 - i));
            i = end + 1;
        } else {
            i = end;
        }
    }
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
        if (pos > 0 && !ends_encoded(text, pos)) {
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
            append_sequences(text.substr(tail_start, end - tail_start), out);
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

std::size_t redactable_length(std::string_view text) {
    // Where each stop character ends: the only places a cut may fall.
    std::vector<std::size_t> breaks;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        const char32_t cp = decode_utf8_at(text, pos, length);
        pos += length;
        if (ends_tail(cp)) breaks.push_back(pos);
    }
    for (auto cut = breaks.rbegin(); cut != breaks.rend(); ++cut) {
        // "Bearer eyJ" is the one prefix with a stop character inside: a cut right after
        // "Bearer " would leave its JWT to the pattern that wants a longer tail.
        const std::string_view rest = text.substr(*cut);
        const bool splits_bearer = text.substr(0, *cut).ends_with("Bearer ") &&
                                   std::string_view("eyJ").starts_with(
                                       rest.substr(0, std::min<std::size_t>(rest.size(), 3)));
        if (!splits_bearer && !inside_sequence(text, *cut)) return *cut;
    }
    return 0;
}

}  // namespace tavrino::db
