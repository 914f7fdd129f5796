#pragma once
// Byte-level text routines for searching file contents at the speed of reading them: a
// literal finder, ASCII lower-casing and line counting, each with a fast
// path for the plain ASCII that makes up almost all source code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Finds a pattern of byte classes: at each offset any byte of that offset's class (a case-
// insensitive needle spelled out as the bytes each of its characters may be written with).
// Like LiteralFinder, candidates come from the two rarest classes of at most
// kMaxAlternatives bytes, compared a whole block of positions at once; only where both
// agree is every offset checked.
class ClassFinder {
public:
    static constexpr std::size_t kMaxAlternatives = 4;

    // One 256-bit set per offset; at least one offset, none empty.
    struct ByteSet {
        std::uint64_t bits[4] = {0, 0, 0, 0};
        void add(unsigned char b) { bits[b >> 6] |= std::uint64_t{1} << (b & 63); }
        [[nodiscard]] bool has(unsigned char b) const { return ((bits[b >> 6] >> (b & 63)) & 1) != 0; }
        [[nodiscard]] std::size_t count() const;
    };
    explicit ClassFinder(std::vector<ByteSet> classes);

    // The first place in [from, end) where the whole pattern fits and matches, or nullptr.
    [[nodiscard]] const char* find(const char* from, const char* end) const;

    [[nodiscard]] std::size_t size() const { return classes_.size(); }

    struct Probe {
        std::size_t offset = 0;
        unsigned char bytes[kMaxAlternatives] = {0, 0, 0, 0};  // repeated to fill
    };

private:
    [[nodiscard]] bool matches_at(const char* p) const;

    std::vector<ByteSet> classes_;
    Probe probe1_;
    Probe probe2_;
    bool probed_ = false;  // false: no offset has few enough alternatives to probe
};

}  // namespace tavrino::workspace::grep
