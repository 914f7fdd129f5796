// The program's Unicode tables and case mapping against ICU, which they were generated
// from: every code point on its own, then many strings where context decides (the final
// sigma), then ill-formed bytes.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "lib/unicode.h"
#include "lib/utf8.h"

namespace tavrino {
namespace {

std::string utf8(char32_t c) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

std::string icu_lower(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool icu_alphanumeric(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TEST(Unicode, EveryCodePointAsIcuHasIt) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const auto u = static_cast<UChar32>(c);
        ASSERT_EQ(is_white_space(c), u_isUWhiteSpace(u) != 0) << std::hex << "U+" << static_cast<unsigned>(c);
        ASSERT_EQ(is_alphanumeric(c), icu_alphanumeric(u)) << std::hex << "U+" << static_cast<unsigned>(c);
        const std::string text = utf8(c);
        const std::string lowered = to_lower(text);
        ASSERT_EQ(lowered, icu_lower(text)) << std::hex << "U+" << static_cast<unsigned>(c);
        // What a case-insensitive search looks for: the code point is among the sources of
        // its lower case's first character.
        std::size_t length = 0;
        const char32_t first = decode_utf8_at(lowered, 0, length);
        ASSERT_NE(lower_case_sources(first).find(c), std::u32string::npos) << std::hex << "U+" << static_cast<unsigned>(c);
    }
}

TEST(Unicode, LowerCasingInContextAsIcuDoes) {
    // Capital and small sigmas among cased letters, case-ignorable marks and punctuation
    // (some both cased and ignorable), uncased letters, spaces and digits; then anything.
    const std::vector<char32_t> pool = {
        U'\u03A3', U'\u03A3', U'\u03C3', U'\u03C2', U'A',      U'a',      U'\u0391', U'\u03B1',
        U'\u0345', U'\u0301', U'\'',     U'.',      U':',      U'\u00AD', U'\u2019', U'\u02B0',
        U'\u1D2C', U'\u0130', U'I',      U'\u01C5', U'\u05D0', U'\u4E00', U' ',      U'1',
        U'\u2126', U'\u212A', U'\u1E9E', U'\U00010400', U'\U0001E900', U'\u0307', U'\u200D', U'-'};
    std::mt19937 random(2027);
    std::uniform_int_distribution<std::size_t> from_pool(0, pool.size() - 1);
    std::uniform_int_distribution<std::uint32_t> any(0, 0x10FFFF);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) {
            char32_t c = round % 5 == 4 ? any(random) : pool[from_pool(random)];
            if (c >= 0xD800 && c <= 0xDFFF) c = U'x';
            text += utf8(c);
        }
        ASSERT_EQ(to_lower(text), icu_lower(text)) << text;
    }
}

TEST(Unicode, IllFormedBytesStayAndEndTheContext) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"ABC\xFF", "abc\xFF"},
        {"\xC3", "\xC3"},
        // The sigma before a stray byte ends its stretch: final there.
        {"\u039F\u03A3\xFF\u039F", "\u03BF\u03C2\xFF\u03BF"},
        // After one, nothing cased comes before it: not final.
        {"\xFF\u03A3", "\xFF\u03C3"},
        {"\xED\xA0\x80\u00C9", "\xED\xA0\x80\u00E9"},  // an encoded surrogate is not a character
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tavrino
