// How much agent output the log table takes, and what a listing costs meanwhile.
//
// A squad's agents all stream into task_logs through the one writer connection, while the
// interface keeps listing runs through the reader connection. This opens a real database
// in a temporary directory, creates a few squad runs, and for a few seconds lets four
// writer threads append 4096-byte chunks of agent-like text (no credentials) with
// append_task_log while one reader thread lists the runs in a loop. It reports the
// writers' combined chunks per second and MB/s, and the reader's latency percentiles;
// the same reader alone, before and after, is the reference.
//
//   tavrino_tasklog_bench [seconds]      (default 5)
//
// Prints figures only; nothing here judges them.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent_text.h"
#include "db/database.h"
#include "db/stores.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWriters = 4;
constexpr std::size_t kChunkSize = 4096;
constexpr std::size_t kChunksPerWriter = 256;  // distinct chunks each writer cycles through
constexpr int kSquadRuns = 5;
constexpr double kReferenceSeconds = 1.0;

// Thrown rather than exiting, so that the temporary directory is still removed.
[[noreturn]] void die(const std::string& what) { throw std::runtime_error(what); }


struct Latencies {
    std::vector<double> ms;
    std::size_t failures = 0;

    double at(double quantile) const {
        if (ms.empty()) return NAN;
        const auto rank = static_cast<std::size_t>(std::ceil(quantile * static_cast<double>(ms.size())));
        return ms[std::clamp<std::size_t>(rank, 1, ms.size()) - 1];
    }
    void print(const char* name) {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-28s %8zu listings  p50 %.3f ms  p99 %.3f ms  max %.3f ms", name,
                    ms.size(), at(0.50), at(0.99), ms.empty() ? NAN : ms.back());
        if (failures > 0) std::printf("  (%zu failed)", failures);
        std::printf("\n");
    }
};

// Lists runs as the interface does, until `stop` is set; one latency per listing.
Latencies read_until(tavrino::db::DbState& db, const std::atomic<bool>& stop) {
    Latencies l;
    l.ms.reserve(1 << 20);
    while (!stop.load(std::memory_order_relaxed)) {
        const auto start = Clock::now();
        auto runs = tavrino::db::list_squad_runs(db, std::nullopt, std::nullopt);
        const auto end = Clock::now();
        if (!runs || runs->size() != kSquadRuns) ++l.failures;
        l.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return l;
}

Latencies reader_alone(tavrino::db::DbState& db) {
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kReferenceSeconds));
        stop = true;
    });
    Latencies l = read_until(db, stop);
    timer.join();
    return l;
}

void run(double seconds) {
    // The text is made before the clock starts, so the writers measure storing only.
    std::vector<std::vector<std::string>> chunks(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        tavrino::bench::AgentText text(0x5eed + static_cast<std::uint64_t>(w));
        for (std::size_t i = 0; i < kChunksPerWriter; ++i) chunks[w].push_back(text.chunk(kChunkSize));
    }

    tavrino::test::TempDir dir;
    auto opened = tavrino::db::open_database(dir.path());
    if (!opened) die("open_database: " + opened.error());
    std::unique_ptr<tavrino::db::DbState> db = std::move(*opened);

    std::vector<std::string> run_ids;
    for (int i = 1; i <= kSquadRuns; ++i) {
        run_ids.push_back("run-" + std::to_string(i));
        const std::string branch = "squad/loja-" + std::to_string(i);
        auto st = tavrino::db::create_squad_run(
            *db, {.id = run_ids.back(),
                  .briefing = "Adicionar cupons de desconto ao checkout e cobrir com testes",
                  .squad_name = "full-stack",
                  .branch_name = branch,
                  .folder = "/home/ana/projetos/loja-online"});
        if (!st) die("create_squad_run: " + st.error());
    }

    std::printf("task log benchmark: %d writers x %zu-byte chunks for %.1f s, 1 reader; %u hardware threads\n",
                kWriters, kChunkSize, seconds, std::thread::hardware_concurrency());
    std::printf("  database in %s\n", dir.path().c_str());

    Latencies before = reader_alone(*db);

    std::atomic<bool> stop_writers{false};
    std::atomic<bool> stop_reader{false};
    std::vector<std::uint64_t> written(kWriters, 0), failed(kWriters, 0);
    Latencies during;
    double elapsed = 0;
    {
        std::thread reader([&] { during = read_until(*db, stop_reader); });
        std::vector<std::thread> writers;
        const auto start = Clock::now();
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                // Each writer is one agent of the last run, under a scoped id.
                const std::string id = run_ids.back() + ":agent-" + std::to_string(w + 1);
                std::size_t next = 0;
                while (!stop_writers.load(std::memory_order_relaxed)) {
                    auto st = tavrino::db::append_task_log(*db, id, chunks[w][next]);
                    if (st) ++written[w]; else ++failed[w];
                    next = (next + 1) % kChunksPerWriter;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop_writers = true;
        for (auto& t : writers) t.join();
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        stop_reader = true;
        reader.join();
    }

    Latencies after = reader_alone(*db);

    std::uint64_t total = 0, total_failed = 0;
    for (int w = 0; w < kWriters; ++w) {
        total += written[w];
        total_failed += failed[w];
    }
    std::int64_t stored = -1;
    if (auto reader = db->reader.lock()) {
        if (auto n = (*reader)->query_int("SELECT count(*) FROM task_logs")) stored = *n;
    }
    // Sizes while still open: the WAL is checkpointed away on close.
    const auto size_mb = [&](const std::string& name) {
        std::error_code ec;
        const auto bytes = fs::file_size(dir.path() / name, ec);
        return ec ? 0.0 : static_cast<double>(bytes) / 1e6;
    };
    const std::string file_name = tavrino::db::kDatabaseFileName;

    std::printf("  writers: %llu chunks in %.2f s = %.0f chunks/s, %.1f MB/s (MB = 10^6 bytes)\n",
                static_cast<unsigned long long>(total), elapsed, static_cast<double>(total) / elapsed,
                static_cast<double>(total * kChunkSize) / elapsed / 1e6);
    std::printf("  per writer:");
    for (int w = 0; w < kWriters; ++w) std::printf(" %llu", static_cast<unsigned long long>(written[w]));
    std::printf("  failed: %llu; rows stored: %lld; file %.1f MB + WAL %.1f MB\n",
                static_cast<unsigned long long>(total_failed), static_cast<long long>(stored),
                size_mb(file_name), size_mb(file_name + "-wal"));
    std::printf("  list_squad_runs latency:\n");
    before.print("alone, before the writers");
    during.print("with 4 writers appending");
    after.print("alone, after the writers");

    db.reset();  // closes both connections before the directory goes
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    if (argc > 1) seconds = std::max(0.1, std::atof(argv[1]));
    try {
        run(seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrino_tasklog_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
