// The JSON text the bridge sends: numbers in the shortest form that reads back, and
// otherwise the same text nlohmann writes.
#include "lib/json_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tavrino {
namespace {

using json = nlohmann::json;

// The significant digits of a number's text, without leading or trailing zeros.
std::string significant_digits(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
}

std::string to_chars_shortest(double value) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return std::string(buffer, end.ptr);
}

TEST(JsonText, NumbersInTheirLayout) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2, "2.0"},
        {-2, "-2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {999999999999999.0, "999999999999999.0"},
        {1e15, "1e+15"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.25e21, "1.25e+21"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        // Grisu2 writes this with 17 digits; 16 read back the same.
        {416.8052356020942, "416.8052356020942"},
        {-3.556169393814842e-26, "-3.556169393814842e-26"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortest_double_text(c.value), c.text) << c.text;
        EXPECT_EQ(to_json_text(json(c.value)), c.text) << c.text;
    }
    EXPECT_EQ(to_json_text(json(std::nan(""))), "null");
    EXPECT_EQ(to_json_text(json(std::numeric_limits<double>::infinity())), "null");
}

// Random doubles of every magnitude and short decimal fractions: each text reads back as
// the same double with no more digits than the shortest, and wherever nlohmann already
// found the shortest digits our text is exactly its text.
TEST(JsonText, EveryDoubleShortestAndReadsBack) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 400000; ++i) {
        double value = 0;
        if (i % 2 == 0) {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) continue;
        } else {
            value =
                static_cast<double>(random() % 10000000) / static_cast<double>(1 + random() % 1000);
        }
        const std::string ours = to_json_text(json(value));
        ASSERT_EQ(std::strtod(ours.c_str(), nullptr), value) << ours;
        ASSERT_EQ(significant_digits(ours), significant_digits(to_chars_shortest(value))) << ours;
        const std::string library = json(value).dump();
        if (significant_digits(library) == significant_digits(ours)) {
            ASSERT_EQ(ours, library);
        }
    }
}

TEST(JsonText, EverythingElseAsTheLibraryWritesIt) {
    const json value = {
        {"text", "aspas \" barra \\ controle \x01\x1f\b\f\n\r\t e DEL \x7f"},
        {"unicode", "nós e arestas — 図 🙂"},
        {"numbers",
         {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::uint64_t>::max(), 0.5, -1.25e-10}},
        {"flags", {true, false, nullptr}},
        {"nested", {{"empty_list", json::array()}, {"empty_map", json::object()}}},
        {"key with \"quote\"", 1},
    };
    EXPECT_EQ(to_json_text(value), value.dump());
}

TEST(JsonText, InvalidTextReplacedNotDropped) {
    const json value = std::string(
        "a\xff"
        "b\xc3");
    const std::string text = to_json_text(value);
    EXPECT_EQ(json::parse(text),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrino
