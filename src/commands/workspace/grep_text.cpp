/*
 * Searches raw byte buffers quickly and provides small ASCII text helpers. Each finder picks two
 * promising offsets of its pattern when constructed; `find` then tests those offsets for a whole
 * block of start positions, confirms candidates in full from the lowest address up, and leaves the
 * last few starts to a byte-wise loop. The lower-casing and counting helpers instead treat a
 * 64-bit word as eight independent byte lanes. Searching changes no member state, and the block
 * loops rely on `find` having first checked that the pattern fits in the range.
 */
#include "commands/workspace/grep_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Guards the vector code. SSE2 belongs to the x86-64 baseline and needs no check at run time,
// while AVX2 functions carry their own target attribute and may be called only after has_avx2()
// says yes.
#define TAVRINO_GREP_X86 1
#endif

namespace tavrino::workspace::grep {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FULL;
// Multiplying this by a value up to 0xFF copies that value into all eight byte lanes.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// memcpy makes the load valid at any alignment. Callers treat the lanes alike, so byte order does
// not affect their results.
std::uint64_t load64(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// How common each byte value is in source code and documentation, 0 for the rarest and
// 255 for the most common (the space). Measured over ~370 MB of C/C++ headers, Python,
// Perl and package documentation; only the order matters, and only roughly.
constexpr unsigned char kByteRank[256] = {
    0,   1,   2,   3,   4,   5,   6,   50,  7,   186, 245, 8,   71,  76,  9,   10,  11,  12,  13,
    14,  15,  16,  17,  18,  47,  19,  20,  21,  22,  23,  24,  25,  255, 167, 200, 203, 170, 160,
    185, 199, 228, 229, 217, 169, 240, 210, 218, 238, 224, 226, 211, 204, 197, 198, 194, 190, 191,
    193, 235, 207, 216, 208, 220, 158, 168, 225, 202, 213, 201, 230, 192, 188, 184, 222, 166, 178,
    212, 195, 215, 227, 219, 165, 214, 232, 234, 189, 181, 172, 187, 174, 163, 180, 176, 179, 157,
    248, 171, 250, 221, 243, 241, 254, 236, 223, 233, 249, 177, 205, 244, 239, 251, 247, 242, 173,
    246, 252, 253, 237, 209, 196, 206, 231, 175, 183, 164, 182, 159, 26,  153, 137, 136, 124, 106,
    95,  103, 138, 134, 102, 80,  78,  99,  93,  81,  143, 120, 131, 101, 111, 150, 114, 144, 88,
    119, 142, 110, 87,  141, 132, 82,  152, 161, 125, 90,  112, 128, 98,  109, 123, 104, 147, 83,
    139, 86,  100, 97,  79,  117, 127, 118, 115, 121, 116, 133, 94,  149, 135, 108, 107, 130, 129,
    126, 113, 27,  28,  162, 154, 77,  96,  59,  55,  61,  65,  63,  56,  64,  51,  146, 122, 155,
    145, 58,  57,  53,  60,  92,  140, 89,  85,  54,  52,  44,  29,  30,  31,  148, 91,  156, 84,
    69,  75,  74,  73,  72,  70,  68,  67,  66,  62,  32,  105, 151, 33,  34,  48,  45,  35,  46,
    36,  37,  38,  43,  39,  40,  49,  41,  42,
};

// The cast matters where char is signed: a byte of 0x80 or more would otherwise give a negative
// index.
unsigned rank_of(char c) { return kByteRank[static_cast<unsigned char>(c)]; }

// Every start position in [p, last] checked one at a time: the few left over after the
// block loops, or the whole search where there are no vector instructions.
const char* find_scalar(const char* p, const char* last, const std::string& needle, std::size_t i1,
                        std::size_t i2) {
    const char b1 = needle[i1];
    const char b2 = needle[i2];
    const std::size_t n = needle.size();
    while (p <= last) {
        // Searches for b1 where it would lie for each remaining start, p + i1 through last + i1.
        // As i1 < n, that stays inside the buffer.
        const void* c = std::memchr(p + i1, b1, static_cast<std::size_t>(last - p) + 1);
        if (c == nullptr) return nullptr;
        // Turns the position of the byte back into the start of the needle it would belong to.
        p = static_cast<const char*>(c) - i1;
        if (p[i2] == b2 && std::memcmp(p, needle.data(), n) == 0) return p;
        ++p;
    }
    return nullptr;
}

#ifdef TAVRINO_GREP_X86

// Bit k of `mask` marks base + k as a candidate. Bits are taken lowest first, so the hit returned
// is the earliest in the block: 0b10100 tries base + 2, then base + 4. The zero test must come
// first, since __builtin_ctz(0) is undefined.
const char* verify(const char* base, std::uint32_t mask, const std::string& needle) {
    while (mask != 0) {
        const char* start = base + __builtin_ctz(mask);
        if (std::memcmp(start, needle.data(), needle.size()) == 0) return start;
        // Clears the lowest set bit, dropping the candidate that just failed.
        mask &= mask - 1;
    }
    return nullptr;
}

// Loads at p + i1 and p + i2 read up to p + i + 31 <= last + n - 1 < end: never past the
// buffer, whatever the offsets.
__attribute__((target("avx2"))) const char* find_avx2(const char* p, const char* last,
                                                      const std::string& needle, std::size_t i1,
                                                      std::size_t i2) {
    const __m256i v1 = _mm256_set1_epi8(needle[i1]);
    const __m256i v2 = _mm256_set1_epi8(needle[i2]);
// Byte k of the result is 0xFF where start at + k has both rare bytes in place, otherwise 0. As a
// macro it expands inside this function and so under its avx2 target.
#define TAVRINO_PAIR_BLOCK(at)                                                                  \
    _mm256_and_si256(                                                                           \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((at) + i1)), v1), \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((at) + i2)), v2))
    // Two blocks per round, tested together: most rounds find no candidate at all.
    while (last - p >= 63) {
        const __m256i m0 = TAVRINO_PAIR_BLOCK(p);
        const __m256i m1 = TAVRINO_PAIR_BLOCK(p + 32);
        const __m256i any = _mm256_or_si256(m0, m1);
        // testz is nonzero when no bit is set, so a round without candidates skips both movemasks.
        if (!_mm256_testz_si256(any, any)) {
            const auto mask0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(m0));
            // The lower block has to be verified first, or a later occurrence could be returned
            // ahead of an earlier one.
            if (const char* hit = verify(p, mask0, needle)) return hit;
            const auto mask1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(m1));
            if (const char* hit = verify(p + 32, mask1, needle)) return hit;
        }
        p += 64;
    }
    // A block covers starts p to p + 31, all of which must be <= last; hence 31 and not 32.
    while (last - p >= 31) {
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(TAVRINO_PAIR_BLOCK(p)));
        if (const char* hit = verify(p, mask, needle)) return hit;
        p += 32;
    }
#undef TAVRINO_PAIR_BLOCK
    // At most 31 starts are left. If none are, p is last + 1 and find_scalar returns nullptr at
    // once.
    return find_scalar(p, last, needle, i1, i2);
}

const char* find_sse2(const char* p, const char* last, const std::string& needle, std::size_t i1,
                      std::size_t i2) {
    const __m128i v1 = _mm_set1_epi8(needle[i1]);
    const __m128i v2 = _mm_set1_epi8(needle[i2]);
    // The same scheme with 16 starts per block: p + 15 <= last keeps both loads within the buffer,
    // and up to 15 starts remain for find_scalar.
    while (last - p >= 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i2));
        const auto mask = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, v1), _mm_cmpeq_epi8(b, v2))));
        if (const char* hit = verify(p, mask, needle)) return hit;
        p += 16;
    }
    return find_scalar(p, last, needle, i1, i2);
}

bool has_avx2() {
    // A function-local static is initialised once, even with several threads calling, so later
    // calls just read the stored answer.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}

#endif

// How common a class's bytes are together: its most common byte, a little worse for every
// further alternative.
unsigned class_rank(const ClassFinder::ByteSet& set) {
    unsigned worst = 0;
    std::size_t n = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (!set.has(static_cast<unsigned char>(b))) continue;
        worst = std::max<unsigned>(worst, kByteRank[b]);
        ++n;
    }
    // For {'e', 'E'} the ranks are 254 and 230, giving 254 + 6 = 260; {'z', 'Z'} gives 175 + 6 =
    // 181 and is the better probe. The n - 1 counts on the class not being empty.
    return worst + 6 * static_cast<unsigned>(n - 1);
}

ClassFinder::Probe probe_of(const ClassFinder::ByteSet& set, std::size_t offset) {
    ClassFinder::Probe probe;
    probe.offset = offset;
    std::size_t n = 0;
    for (unsigned b = 0; b < 256 && n < ClassFinder::kMaxAlternatives; ++b) {
        if (set.has(static_cast<unsigned char>(b))) probe.bytes[n++] = static_cast<unsigned char>(b);
    }
    // Unused slots repeat the first byte, so a probe can always compare every slot. Left at 0,
    // they would let NUL bytes through as candidates.
    for (std::size_t i = n; i < ClassFinder::kMaxAlternatives; ++i) probe.bytes[i] = probe.bytes[0];
    return probe;
}

}  // namespace

std::size_t lower_ascii_prefix(std::string_view src, char* dst) {
    const char* s = src.data();
    const std::size_t n = src.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load64(s + i);
        // A word with any non-ASCII byte is not written at all; the byte loop below goes over it
        // again to find exactly where the ASCII ends.
        if ((w & kHighBits) != 0) break;
        // For ASCII bytes no addition carries into the next byte: the high bit of each sum
        // says whether the byte is >= 'A' and >= '[' respectively.
        const std::uint64_t at_least_a = w + kOnes * (0x80 - 'A');
        const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
        // Shifting 0x80 right by two gives 0x20, the bit that separates the cases and is clear in
        // 'A'..'Z'. For 'A', 0x41 + 0x3F = 0x80 sets the first flag and 0x41 + 0x25 = 0x66 leaves
        // the second clear, so it becomes 0x61. For '[', 0x5B + 0x25 = 0x80 sets the second flag
        // and the byte stays as it is.
        w |= ((at_least_a & ~past_z & kHighBits) >> 2);
        std::memcpy(dst + i, &w, sizeof w);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) break;
        // One comparison checks both ends of the range: anything below 'A' wraps to a huge
        // unsigned value and fails the < 26 test.
        dst[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
    }
    return i;
}

std::size_t count_byte(const char* begin, const char* end, char c) {
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::size_t count = 0;
    while (end - begin >= 8) {
        // Each byte lane counts at most 255 words before it is folded into the total.
        const std::size_t words =
            std::min<std::size_t>(static_cast<std::size_t>(end - begin) / 8, 255);
        std::uint64_t lanes = 0;
        for (std::size_t k = 0; k < words; ++k, begin += 8) {
            // XOR turns each byte equal to `c` into zero, so counting matches becomes counting
            // zero bytes.
            const std::uint64_t x = load64(begin) ^ pattern;
            // High bit clear exactly where x has a zero byte, with no carries between bytes.
            const std::uint64_t nonzero = ((x & kLowSeven) + kLowSeven) | x;
            // Adds 1 to the lane of each matching byte. A zero byte gives 0x7F, high bit clear;
            // 0x01 gives 0x80, and 0x80 gives 0xFF through the final OR, so neither counts.
            lanes += (~nonzero & kHighBits) >> 7;
        }
        // Adds neighbouring byte lanes into four 16-bit lanes, each at most 2 * 255 = 510.
        lanes = (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
        // The multiplication gathers the sum of the four lanes in the top 16 bits. It is at most 8
        // * 255 = 2040, so it cannot overflow them.
        count += static_cast<std::size_t>((lanes * 0x0001000100010001ULL) >> 48);
    }
    for (; begin < end; ++begin) count += *begin == c ? 1 : 0;
    return count;
}

const char* find_last(const char* begin, const char* end, char c) {
    while (end > begin) {
        --end;
        if (*end == c) return end;
    }
    return nullptr;
}

// For "size" the ranks are 252, 249, 175 and 254, so rare1_ becomes 2 ('z') and rare2_ becomes 1
// ('i'). On equal ranks the earlier offset stays.
LiteralFinder::LiteralFinder(std::string needle) : needle_(std::move(needle)) {
    const std::size_t n = needle_.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (rank_of(needle_[i]) < rank_of(needle_[rare1_])) rare1_ = i;
    }
    // Must start on an offset other than rare1_: nothing ranks below the rarest byte, so the loop
    // could never move away from it and the second comparison would filter nothing. A one-byte
    // needle has no other offset and keeps 0.
    rare2_ = rare1_ == 0 && n > 1 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != rare1_ && rank_of(needle_[i]) < rank_of(needle_[rare2_])) rare2_ = i;
    }
}

const char* LiteralFinder::find(const char* from, const char* end) const {
    const std::size_t n = needle_.size();
    // Has to precede the computation of `last`, which would otherwise lie before `from`. The
    // signed cast keeps the comparison from turning a negative distance into a large one.
    if (n == 0 || end - from < static_cast<std::ptrdiff_t>(n)) return nullptr;
    if (n == 1) {
        return static_cast<const char*>(
            std::memchr(from, needle_[0], static_cast<std::size_t>(end - from)));
    }
    const char* last = end - n;  // the last place an occurrence can start
#ifdef TAVRINO_GREP_X86
    if (has_avx2()) return find_avx2(from, last, needle_, rare1_, rare2_);
    return find_sse2(from, last, needle_, rare1_, rare2_);
#else
    return find_scalar(from, last, needle_, rare1_, rare2_);
#endif
}

std::size_t ClassFinder::ByteSet::count() const {
    std::size_t n = 0;
    for (std::uint64_t word : bits) n += static_cast<std::size_t>(__builtin_popcountll(word));
    return n;
}

ClassFinder::ClassFinder(std::vector<ByteSet> classes) : classes_(std::move(classes)) {
    // The two rarest classes that are small enough to compare with a handful of bytes.
    std::size_t best1 = classes_.size();
    // An index equal to classes_.size() means that no class has been chosen yet.
    std::size_t best2 = classes_.size();
    unsigned rank1 = ~0u;
    unsigned rank2 = ~0u;
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].count() > kMaxAlternatives) continue;
        const unsigned rank = class_rank(classes_[i]);
        // A new best pushes the former best into second place, so one pass finds both.
        if (rank < rank1) {
            best2 = best1;
            rank2 = rank1;
            best1 = i;
            rank1 = rank;
        } else if (rank < rank2) {
            best2 = i;
            rank2 = rank;
        }
    }
    // Every class is too large to probe, or there are none; probed_ stays false and find() checks
    // each position in full.
    if (best1 == classes_.size()) return;
    // With a single usable class both probes test the same offset, which filters less but gives
    // the same matches.
    if (best2 == classes_.size()) best2 = best1;
    probe1_ = probe_of(classes_[best1], best1);
    probe2_ = probe_of(classes_[best2], best2);
    probed_ = true;
}

// Reads classes_.size() bytes from `p`, so callers must keep p <= last.
bool ClassFinder::matches_at(const char* p) const {
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (!classes_[i].has(static_cast<unsigned char>(p[i]))) return false;
    }
    return true;
}

namespace {

bool probe_hit(const ClassFinder::Probe& probe, const char* p) {
    const auto b = static_cast<unsigned char>(p[probe.offset]);
    for (unsigned char alt : probe.bytes) {
        if (b == alt) return true;
    }
    return false;
}

#ifdef TAVRINO_GREP_X86
// The first position in [p, last - 31] (advancing `p` past what it looked at) whose bytes
// at both probes' offsets are among their alternatives and where `matches` holds.
template <typename Matches>
__attribute__((target("avx2"))) const char* probe_avx2(const char*& p, const char* last,
                                                       const ClassFinder::Probe& probe1,
                                                       const ClassFinder::Probe& probe2,
                                                       const Matches& matches) {
    __m256i alt1[ClassFinder::kMaxAlternatives];
    __m256i alt2[ClassFinder::kMaxAlternatives];
    for (std::size_t i = 0; i < ClassFinder::kMaxAlternatives; ++i) {
        alt1[i] = _mm256_set1_epi8(static_cast<char>(probe1.bytes[i]));
        alt2[i] = _mm256_set1_epi8(static_cast<char>(probe2.bytes[i]));
    }
    // Loads at p + offset read up to p + 31 + offset <= last + size - 1 < end.
    while (last - p >= 31) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe1.offset));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe2.offset));
        __m256i ma = _mm256_cmpeq_epi8(a, alt1[0]);
        __m256i mb = _mm256_cmpeq_epi8(b, alt2[0]);
        for (std::size_t i = 1; i < ClassFinder::kMaxAlternatives; ++i) {
            ma = _mm256_or_si256(ma, _mm256_cmpeq_epi8(a, alt1[i]));
            mb = _mm256_or_si256(mb, _mm256_cmpeq_epi8(b, alt2[i]));
        }
        // Bit k is set where start p + k passes both probes. Unlike the literal search, each probe
        // accepts any of its alternatives, so their comparisons are ORed before the two probes are
        // ANDed.
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(ma, mb)));
        while (mask != 0) {
            const char* start = p + __builtin_ctz(mask);
            if (matches(start)) return start;
            mask &= mask - 1;
        }
        // `p` is the caller's own pointer, so find() resumes after the last block tested.
        p += 32;
    }
    // Says only that no match starts before the advanced `p`; up to 31 starts may still be
    // unchecked.
    return nullptr;
}
#endif

}  // namespace

const char* ClassFinder::find(const char* from, const char* end) const {
    const std::size_t n = classes_.size();
    if (n == 0 || end - from < static_cast<std::ptrdiff_t>(n)) return nullptr;
    const char* last = end - n;  // the last place a match can start
    const char* p = from;
    if (!probed_) {
        for (; p <= last; ++p) {
            if (matches_at(p)) return p;
        }
        return nullptr;
    }
#ifdef TAVRINO_GREP_X86
    if (has_avx2()) {
        // The lambda gives the free function access to the private matches_at().
        const auto matches = [this](const char* at) { return matches_at(at); };
        if (const char* hit = probe_avx2(p, last, probe1_, probe2_, matches)) return hit;
    }
#endif
    // Covers the starts left over from the AVX2 blocks, or the whole range where AVX2 is not
    // available.
    for (; p <= last; ++p) {
        // The two cheap probes reject most positions early, but matches_at() decides, as it alone
        // checks every offset.
        if (probe_hit(probe1_, p) && probe_hit(probe2_, p) && matches_at(p)) return p;
    }
    return nullptr;
}

}  // namespace tavrino::workspace::grep
