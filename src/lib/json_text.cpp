/*
 * Writes JSON trees as compact text and parses text under a nesting limit. Both to_json_text
 * overloads go through one recursive template that appends to a single string, so ordered and
 * unordered objects share the same code; floating-point numbers pass through shortest_double_text,
 * strings and keys through the escaper. The limit in parse_json_bounded applies while the text is
 * read, which also bounds how deep the writer recurses on a value parsed that way.
 */
#include "lib/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "lib/utf8.h"

namespace tavrino {
namespace {

// nlohmann's limits for the plain layouts: up to 15 digits before the point, and down to
// four zeros after it, are written without an exponent.
constexpr int kMinExponent = -4;
constexpr int kMaxExponent = 15;

void append_escaped(std::string& out, std::string_view text) {
    // Empty means `text` can be used as it stands, which spares the usual case a copy. A repaired
    // text cannot be empty, since each bad byte becomes the three bytes of U+FFFD.
    const std::string valid = is_valid_utf8(text) ? std::string() : to_utf8_lossy(text);
    const std::string_view checked = valid.empty() ? text : std::string_view(valid);
    out.push_back('"');
    for (const char c : checked) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

template <typename Json>
void append_value(std::string& out, const Json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        // A failed parse leaves a discarded value; null keeps the output valid JSON.
        case Type::discarded:
            out += "null";
            return;
        case Type::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return;
        case Type::number_integer:
            out += std::to_string(value.template get<std::int64_t>());
            return;
        case Type::number_unsigned:
            out += std::to_string(value.template get<std::uint64_t>());
            return;
        case Type::number_float: {
            const double number = value.template get<double>();
            // shortest_double_text looks for an exponent in the digits, which the text of an
            // infinity or NaN does not have, so these are kept away from it.
            out += std::isfinite(number) ? shortest_double_text(number) : "null";
            return;
        }
        case Type::string:
            append_escaped(out, value.template get_ref<const std::string&>());
            return;
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first) out.push_back(',');
                first = false;
                append_value(out, item);
            }
            out.push_back(']');
            return;
        }
        case Type::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_escaped(out, key);
                out.push_back(':');
                append_value(out, item);
            }
            out.push_back('}');
            return;
        }
        case Type::binary: {
            // As nlohmann writes it; no command returns bytes this way.
            const auto& bytes = value.get_binary();
            out += "{\"bytes\":[";
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (i > 0) out.push_back(',');
                out += std::to_string(bytes[i]);
            }
            out += "],\"subtype\":";
            out += bytes.has_subtype() ? std::to_string(bytes.subtype()) : "null";
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::string shortest_double_text(double value) {
    // -0.0 is not less than zero, so the sign test below would miss it; signbit sees it.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    std::string out;
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    // std::to_chars gives the shortest digits that read back (the closest such when
    // several do); only the layout is ours.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    // The scientific form is split into bare digits and a power of ten: 1234.5 arrives as
    // 1.2345e+03 and gives digits 12345 and exponent 3.
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so a leading '+' is stepped over.
    const char* exponent_start = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
    std::from_chars(exponent_start, exponent_text.data() + exponent_text.size(), exponent);

    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // where the decimal point goes, counted from the first digit
    // Whole numbers: 1500 has digits 15, k = 2 and n = 4, so two zeros are added to give 1500.0.
    if (k <= n && n <= kMaxExponent) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExponent) {
        // The point falls among the digits: 12345 with n = 4 gives 1234.5.
        out += digits.substr(0, static_cast<std::size_t>(n));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (kMinExponent < n && n <= 0) {
        // 0.00012 has digits 12 and n = -3, so three zeros follow the point; n = -4 already takes
        // the exponent form.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // One digit goes before the point, so the exponent shown is n - 1, padded to two figures:
        // digits 25 with n = -6 give 2.5e-07. A single digit gets no point at all.
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        const int shown = n - 1;
        out.push_back(shown < 0 ? '-' : '+');
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) out.push_back('0');
        out += std::to_string(magnitude);
    }
    return out;
}

std::string to_json_text(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

BoundedParse parse_json_bounded(std::string_view text, int max_depth) {
    BoundedParse result;
    using Event = nlohmann::ordered_json::parse_event_t;
    // The callback sees the depth of the value being started; returning false there skips
    // the whole value, which the parser then scans without building.
    auto bound = [&result, max_depth](int depth, Event event, nlohmann::ordered_json&) {
        // The outermost container has depth 0. With max_depth = 2, [[1]] is built whole, while the
        // innermost array of [[[1]]] is dropped and sets too_deep.
        if ((event == Event::object_start || event == Event::array_start) && depth >= max_depth) {
            result.too_deep = true;
            return false;
        }
        return true;
    };
    // The last argument turns exceptions off, so malformed text yields a discarded value instead
    // of a throw.
    result.value = nlohmann::ordered_json::parse(text.begin(), text.end(), bound, false);
    return result;
}

}  // namespace tavrino
