#include "lib/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavrino {

char32_t decode_utf8_at(std::string_view s, std::size_t i, std::size_t& length) {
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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    auto ascii_word = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        return (word & kHighBits) == 0;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        // Most text is ASCII: skip it eight bytes at a time, then one by one up to the next
        // multi-byte character.
        while (i + 8 <= s.size() && ascii_word(i)) i += 8;
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i == s.size()) break;
        std::size_t length = 0;
        char32_t cp = decode_utf8_at(s, i, length);
        // U+FFFD written out in the text is three bytes long; an error is one.
        if (cp == 0xFFFD && length == 1) return false;
        i += length;
    }
    return true;
}

std::size_t complete_utf8_prefix(std::string_view s) {
    // The last sequence starts at most three bytes before the end.
    const std::size_t stop = s.size() > 4 ? s.size() - 4 : 0;
    for (std::size_t i = s.size(); i > stop;) {
        --i;
        const auto byte = static_cast<unsigned char>(s[i]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // Only a lead byte still waiting for its continuations is held back; anything
        // else (complete, or invalid whatever comes next) is decoded now.
        return byte >= 0xC0 && byte <= 0xF4 && s.size() - i < needed ? i : s.size();
    }
    return s.size();
}

std::string to_utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t length = 0;
        char32_t cp = decode_utf8_at(s, i, length);
        if (cp == 0xFFFD && length == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace tavrino
