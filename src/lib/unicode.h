#pragma once
// Unicode classes and case mapping (ICU underneath), for the places where user text is
// compared: command names, search words, credential boundaries, trimmed input.
#include <string>
#include <string_view>

namespace tavrino {

[[nodiscard]] bool is_white_space(char32_t c);
// Letters and digits of any script (alphabetic, or a decimal, letter or other number).
[[nodiscard]] bool is_alphanumeric(char32_t c);

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing (root locale) of the well-formed stretches; ill-formed bytes
// are copied as they are.
[[nodiscard]] std::string to_lower(std::string_view text);

}  // namespace tavrino
