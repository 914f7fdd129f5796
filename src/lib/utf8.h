#pragma once
// UTF-8 helpers: what comes from the disk or from a child process is bytes; what goes to
// the interface must be text.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrino {

// Decodes the code point that starts at `i`; `length` receives its size. An invalid or
// truncated sequence is one byte long and decodes to U+FFFD.
char32_t decode_utf8_at(std::string_view s, std::size_t i, std::size_t& length);

[[nodiscard]] bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t c);

// How many bytes of `s` can be decoded now: all of them, except a multi-byte sequence at
// the end that was started but not finished. A stream read in pieces keeps that tail for
// the next piece, so that a character split between two reads arrives whole.
[[nodiscard]] std::size_t complete_utf8_prefix(std::string_view s);

// The text with each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string to_utf8_lossy(std::string_view s);

}  // namespace tavrino
