// What redacting agent output costs, next to merely copying it.
//
// Every chunk an agent prints goes through redact_secrets before it is stored, so its
// throughput bounds how fast a busy squad's output can reach the log table. The input is
// 64 MiB of synthetic terminal text in 4 KiB chunks, twice: once with no credential at all
// (the fast path that answers "nothing to redact" without a copy), and once with one
// credential in every chunk, rotating among the kinds the redactor knows. Beside each, in
// the same run and over the same bytes, a memcpy of every chunk into a string buffer gives
// the floor any per-chunk work has to be compared with.
//
//   tavrino_redaction_bench [repetitions]      (default 5; medians and their spread are reported)
//
// Prints figures only; nothing here judges them.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_text.h"
#include "stats.h"
#include "db/redaction.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkSize = 4096;
constexpr std::size_t kTotalSize = std::size_t{64} << 20;
constexpr std::size_t kChunks = kTotalSize / kChunkSize;

// Tells the compiler that the memory behind `p` is read and written by something it
// cannot see, so the stores into it and the values feeding it must all really happen.
void escape(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

struct Corpus {
    std::string bytes;                   // every chunk, back to back
    std::vector<std::string_view> chunks;
};

Corpus build(bool with_credentials, std::uint64_t seed) {
    tavrino::bench::AgentText text(seed);
    Corpus c;
    c.bytes.reserve(kTotalSize);
    for (std::size_t i = 0; i < kChunks; ++i) {
        c.bytes += with_credentials ? text.chunk_with_credential(kChunkSize, i)
                                    : text.chunk(kChunkSize);
    }
    for (std::size_t i = 0; i < kChunks; ++i) {
        c.chunks.emplace_back(c.bytes.data() + i * kChunkSize, kChunkSize);
    }
    return c;
}

struct Pass {
    double seconds = 0;
    std::uint64_t checksum = 0;  // printed, so the work has an observable result
};

Pass redact_pass(const Corpus& c) {
    Pass p;
    const auto start = Clock::now();
    for (std::string_view chunk : c.chunks) {
        std::optional<std::string> out = tavrino::db::redact_secrets(chunk);
        if (out) {
            escape(out->data());
            p.checksum += out->size() + static_cast<unsigned char>((*out)[out->size() / 2]);
        } else {
            // Nothing to redact: the caller stores the chunk itself, so these bytes count
            // as processed.
            p.checksum += chunk.size();
        }
    }
    p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return p;
}

Pass copy_pass(const Corpus& c) {
    Pass p;
    std::string buffer(kChunkSize, '\0');
    const auto start = Clock::now();
    for (std::string_view chunk : c.chunks) {
        std::memcpy(buffer.data(), chunk.data(), chunk.size());
        escape(buffer.data());
        p.checksum += chunk.size() + static_cast<unsigned char>(buffer[chunk.size() / 2]);
    }
    p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return p;
}

struct Timing {
    tavrino::bench::Spread seconds;
    std::uint64_t checksum = 0;
};

// `repetitions` passes of each, in turn, so that a change in the machine's load falls on
// both alike.
template <typename F, typename G>
std::pair<Timing, Timing> race(int repetitions, F first, G second) {
    std::vector<double> a;
    std::vector<double> b;
    std::uint64_t sums[2] = {0, 0};
    for (int i = 0; i < repetitions; ++i) {
        const Pass pa = first();
        const Pass pb = second();
        if (i > 0 && (pa.checksum != sums[0] || pb.checksum != sums[1])) {
            std::fprintf(stderr, "checksum changed between repetitions\n");
            std::exit(1);
        }
        sums[0] = pa.checksum;
        sums[1] = pb.checksum;
        a.push_back(pa.seconds);
        b.push_back(pb.seconds);
    }
    return {{tavrino::bench::spread_of(a), sums[0]}, {tavrino::bench::spread_of(b), sums[1]}};
}

double mb_per_s(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

void run(const char* name, bool with_credentials, int repetitions) {
    const Corpus c = build(with_credentials, with_credentials ? 0x7a5e : 0xc1ea);

    // What the redactor does with this input, counted once outside the timed passes.
    std::size_t unchanged = 0, markers = 0, out_bytes = 0;
    for (std::string_view chunk : c.chunks) {
        auto out = tavrino::db::redact_secrets(chunk);
        if (!out) {
            ++unchanged;
            out_bytes += chunk.size();
            continue;
        }
        out_bytes += out->size();
        for (auto pos = out->find(tavrino::db::kRedactedMarker); pos != std::string::npos;
             pos = out->find(tavrino::db::kRedactedMarker, pos + 1)) {
            ++markers;
        }
    }

    const auto [redact, copy] =
        race(repetitions, [&] { return redact_pass(c); }, [&] { return copy_pass(c); });
    const double redact_rate = mb_per_s(c.bytes.size(), redact.seconds.median);
    const double copy_rate = mb_per_s(c.bytes.size(), copy.seconds.median);

    std::printf("%s: %zu chunks of %zu bytes (%.0f MiB)\n", name, c.chunks.size(), kChunkSize,
                static_cast<double>(c.bytes.size()) / (1 << 20));
    std::printf("  answered 'nothing to redact': %zu chunks; markers written: %zu; bytes out: %zu\n",
                unchanged, markers, out_bytes);
    std::printf("  redact_secrets: %9.1f MB/s  (%.3f s, %.3f-%.3f; %.2f us per chunk)\n",
                redact_rate, redact.seconds.median, redact.seconds.low, redact.seconds.high,
                redact.seconds.median * 1e6 / static_cast<double>(c.chunks.size()));
    std::printf("  memcpy:         %9.1f MB/s  (%.3f s, %.3f-%.3f)\n", copy_rate,
                copy.seconds.median, copy.seconds.low, copy.seconds.high);
    std::printf("  redaction takes %.1fx the time of a copy\n",
                redact.seconds.median / copy.seconds.median);
    std::printf("  checksums: %llu %llu\n", static_cast<unsigned long long>(redact.checksum),
                static_cast<unsigned long long>(copy.checksum));
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5;
    if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
    std::printf("redaction benchmark: median (min-max) of %d repetitions, MB = 10^6 bytes\n",
                repetitions);
    run("no credentials", false, repetitions);
    run("one credential per chunk", true, repetitions);
    return 0;
}
