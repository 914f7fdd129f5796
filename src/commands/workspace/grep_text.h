#pragma once
// Byte-level text routines for searching file contents at the speed of reading them: a
// literal finder, ASCII lower-casing and line counting, each with a fast
// path for the plain ASCII that makes up almost all source code.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrino::workspace::grep {

// Copies the leading ASCII of `src` into `dst` with 'A'..'Z' lower-cased and returns how
// many bytes that was (src.size() when the text is pure ASCII). `dst` holds at least
// src.size() bytes.
[[nodiscard]] std::size_t lower_ascii_prefix(std::string_view src, char* dst);

// How many times `c` occurs in [begin, end).
[[nodiscard]] std::size_t count_byte(const char* begin, const char* end, char c);

// The last `c` in [begin, end), or nullptr (memrchr is not everywhere).
[[nodiscard]] const char* find_last(const char* begin, const char* end, char c);

// Finds one literal (a byte string, at least one byte long) in large buffers.
//
// Candidates come from the needle's two rarest bytes, by how often each byte value occurs
// in source code and documentation: both are compared at their offsets for a whole block
// of positions at once, and only a position where both agree is compared in full. A
// needle that does not occur costs one pass over the buffer at close to memory speed.
class LiteralFinder {
public:
    explicit LiteralFinder(std::string needle);

    // The first occurrence that starts in [from, end) and ends by `end`, or nullptr.
    [[nodiscard]] const char* find(const char* from, const char* end) const;

    [[nodiscard]] const std::string& needle() const { return needle_; }

private:
    std::string needle_;
    std::size_t rare1_ = 0;  // offsets into the needle
    std::size_t rare2_ = 0;
};

}  // namespace tavrino::workspace::grep
