#pragma once
// Unicode classes and case mapping, for the places where user text is compared: command
// names, search words, credential boundaries, trimmed input. The tables are generated from
// ICU (tools/gen_unicode_tables.cpp); the program itself does not need ICU.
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

// Every code point whose lower-casing starts with `c` in some context: `c` itself when it
// is its own lower case, its capital and title forms, and the like (K and the Kelvin sign
// for "k"). Lower-casing maps each code point to one code point, with two exceptions that
// this list covers too: U+0130 becomes "i" and U+0307 (listed under "i"), and Σ becomes ς
// at the end of a word (listed under ς as well as σ). Sorted, without repeats.
[[nodiscard]] std::u32string lower_case_sources(char32_t c);

}  // namespace tavrino
