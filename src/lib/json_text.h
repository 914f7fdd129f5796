#pragma once
// JSON values as text for the page. nlohmann's own writer prints doubles with Grisu2,
// which always reads back but now and then spends a 17th digit where 16 would do
// (416.80523560209423 for 416.8052356020942); replies carry numbers such as edge weights
// and costs that the page shows and compares, so they go out in the shortest form that
// reads back as the same double. Everything else is written as nlohmann writes it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrino {

// Ordered: results keep their members in the order the handlers insert them, which is the
// order the page (and anyone reading a reply) sees documented for each record.
using json = nlohmann::ordered_json;

// Compact JSON text of `value` (no spaces, non-ASCII text as UTF-8). Invalid UTF-8 in
// strings is replaced with U+FFFD; NaN and infinities are written as null.
// Objects keep their keys in the order they were inserted when `value` is ordered (the
// command results: records go out with their fields in the order the page documents).
[[nodiscard]] std::string to_json_text(const nlohmann::json& value);
[[nodiscard]] std::string to_json_text(const nlohmann::ordered_json& value);

// The shortest decimal text that reads back as `value` (finite), laid out as nlohmann
// lays out its numbers: a fraction or ".0" up to 15 integer digits, "0.000ddd" down to
// 1e-4, exponent form ("1.5e+20", "1e-05") beyond.
[[nodiscard]] std::string shortest_double_text(double value);

// Parses `text` with nesting bounded to `max_depth` arrays and objects. Deeper values are
// dropped while parsing (never built, so never copied or walked recursively later) and
// `too_deep` is set; what is shallow enough, such as a frame's id, is kept. `value` is
// discarded (is_discarded()) when the text is not JSON.
struct BoundedParse {
    nlohmann::ordered_json value;
    bool too_deep = false;
};
[[nodiscard]] BoundedParse parse_json_bounded(std::string_view text, int max_depth);

}  // namespace tavrino
