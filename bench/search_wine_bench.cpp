// The line search of the Windows build, run under Wine over the same corpus as the Linux
// benchmark (bench/make_corpus.sh), for the same rare literal, case-sensitive and not.
// Wine's file calls are not Windows', so the figure is indicative only; bench/run.sh prints
// it beside the Linux build's. The reference measured in the same run is the plainest walk
// there is under the same Wine: std::filesystem's recursive iterator reading every file on
// one thread and looking for the literal (no skipped folders, no checks on links).
//   tavrino_search_wine_bench <corpus folder, as Windows sees it (Z:\tmp\tavrino-corpus)>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/workspace/index_search.h"
#include "db/database.h"
#include "stats.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kRareLiteral = "ZephyrQuokkaTavrino42";
constexpr int kRuns = 3;

// Lines holding the literal, by the plainest walk: every regular file read whole.
std::size_t plain_walk(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::size_t lines = 0;
    std::string bytes;
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (std::size_t at = bytes.find(kRareLiteral); at != std::string::npos;
             at = bytes.find(kRareLiteral, at + 1)) {
            ++lines;
        }
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrino_search_wine_bench <corpus folder>\n");
        return 2;
    }
    tavrino::test::TempDir scratch;
    auto db = tavrino::db::open_database(scratch.path() / "grep-db");
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    tavrino::AppContext ctx;
    ctx.db = db->get();
    double reference = 0;
    {
        std::vector<double> seconds;
        std::size_t lines = 0;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            lines = plain_walk(std::filesystem::path(argv[1]));
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const tavrino::bench::Spread t = tavrino::bench::spread_of(seconds);
        reference = t.median;
        std::printf(
            "  plain walk and read, one thread (Wine)        %8.1f ms (%.1f-%.1f)  %zu lines\n",
            t.median * 1000, t.low * 1000, t.high * 1000, lines);
    }
    for (const bool case_sensitive : {true, false}) {
        std::vector<double> seconds;
        std::size_t lines = 0;
        for (int run = 0; run < kRuns + 1; ++run) {
            const auto start = std::chrono::steady_clock::now();
            tavrino::Args args(nlohmann::json{{"folder", std::string(argv[1])},
                                              {"query", kRareLiteral},
                                              {"caseSensitive", case_sensitive}});
            auto result = tavrino::workspace::handle_search_workspace_grep(ctx, args);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (!result) {
                std::fprintf(stderr, "search failed: %s\n", result.error().c_str());
                return 1;
            }
            lines = result->size();
            if (run > 0) seconds.push_back(took.count());  // the first warms the caches
        }
        const tavrino::bench::Spread t = tavrino::bench::spread_of(seconds);
        std::printf(
            "  search_workspace_grep (Windows build, Wine)%s %8.1f ms (%.1f-%.1f)  %zu lines   "
            "ours takes %.2fx its time\n",
            case_sensitive ? "   " : " -i", t.median * 1000, t.low * 1000, t.high * 1000, lines,
            t.median / reference);
    }
    return 0;
}
