#pragma once
// The TypeScript type the page sees for a C++ value sent as JSON, so that a record's member
// types are declared once, in C++. A record names itself and its members through two
// functions found by argument-dependent lookup, declared beside it (db/records.h):
//   std::string_view record_ts_name(const Record*);
//   std::vector<RecordFieldTs> record_ts_fields(const Record*);
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrino {

struct RecordFieldTs {
    std::string_view name;
    std::string type;
};

namespace detail {
template <typename T>
inline constexpr bool is_vector = false;
template <typename T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <typename T>
inline constexpr bool always_false = false;
}  // namespace detail

template <typename T>
concept TsRecord = requires(const T* record) {
    { record_ts_name(record) } -> std::convertible_to<std::string_view>;
    record_ts_fields(record);
};

template <typename T>
[[nodiscard]] std::string ts_type() {
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (detail::is_optional<T>) {
        // An absent optional goes out as null.
        return ts_type<typename T::value_type>() + " | null";
    } else if constexpr (detail::is_vector<T>) {
        std::string item = ts_type<typename T::value_type>();
        if (item.find('|') != std::string::npos) item = "(" + item + ")";
        return item + "[]";
    } else if constexpr (TsRecord<T>) {
        return std::string(record_ts_name(static_cast<const T*>(nullptr)));
    } else {
        static_assert(detail::always_false<T>, "no TypeScript type for this member");
    }
}

// `export interface <Name> {...}` for a record, members in declaration order.
template <TsRecord T>
[[nodiscard]] std::string ts_interface() {
    const T* tag = nullptr;
    std::string out = "export interface " + std::string(record_ts_name(tag)) + " {\n";
    for (const RecordFieldTs& field : record_ts_fields(tag)) {
        out += "  " + std::string(field.name) + ": " + field.type + ";\n";
    }
    return out + "}\n";
}

}  // namespace tavrino
