// The workspace searches against the tools people would otherwise reach for.
//
// Line search: search_workspace_grep's handler, called directly, over the whole corpus
// (bench/make_corpus.sh: ≥300 MB of real source and documentation text) for a literal
// planted in three files, beside `rg -j1 -n -F` and `grep -rnF` told to skip the same
// directories and files (and, for rg, the same 2 MiB size limit), case-sensitive and
// case-insensitive. Every searcher runs once to warm the page cache, then three times in
// turn; the best run of each is reported, with the ratios. The other tools write to a file:
// writing to /dev/null lets grep stop at the first match.
//
// Index: index_workspace's handler over a slice of the corpus with at least 5000 files
// it accepts (it stops at 5000), into a fresh database each run, beside the sqlite3 shell
// loading exactly the files that run recorded into the same FTS5 table in one transaction
// (readfile(), a fresh database file each run). Files/s and MB/s of each, best of three.
//
// Index queries: search_workspace's handler on that index, 1000 queries of one to three
// identifiers taken from the indexed text (half with the slice as folder filter, half
// without); p50 and p99 latency.
//
//   tavrino_search_bench [corpus] [slice]     (default /tmp/tavrino-corpus and <corpus>/include)
//
// Prints figures only; nothing here judges them.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/workspace/index_search.h"
#include "db/database.h"
#include "db/query.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrino::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kRareLiteral = "ZephyrQuokkaTavrino42";
constexpr int kRuns = 3;
constexpr int kQueries = 1000;

[[noreturn]] void die(const std::string& what) { throw std::runtime_error(what); }


double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

// Runs a program with stdin and stdout redirected to files (empty: /dev/null) and stderr
// discarded; returns its exit status.
int run_program(const std::vector<std::string>& argv, const std::string& in,
                const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) die("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t count_lines(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// "*.pem" as a glob that matches any case, for grep, which has no case-insensitive --exclude.
std::string any_case(std::string_view glob) {
    std::string out;
    for (char c : glob) {
        if (c >= 'a' && c <= 'z') {
            out += '[';
            out += c;
            out += static_cast<char>(c - 'a' + 'A');
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// The line search's own exclusions, spelled for each tool.
const std::vector<std::string> kExcludedDirs = {
    ".git",   "dist",         "build",           ".next",
    "target", "node_modules", ".tavrino-backup", ".tavrino-worktrees"};
const std::vector<std::string> kExcludedFiles = {
    ".env*", "*.pem", "*.key", "*.p12", "*.pfx", "id_rsa", "id_ed25519", ".npmrc", ".claude.json"};

std::vector<std::string> rg_command(const std::string& dir, bool case_sensitive) {
    std::vector<std::string> cmd = {
        "rg", "-j1", "-n", "-F", "--hidden", "--no-ignore", "--max-filesize", "2M"};
    if (!case_sensitive) cmd.push_back("-i");
    for (const std::string& d : kExcludedDirs) cmd.insert(cmd.end(), {"-g", "!" + d + "/"});
    for (const std::string& f : kExcludedFiles) cmd.insert(cmd.end(), {"--iglob", "!" + f});
    cmd.insert(cmd.end(), {"--", kRareLiteral, dir});
    return cmd;
}

std::vector<std::string> grep_command(const std::string& dir, bool case_sensitive) {
    std::vector<std::string> cmd = {"grep", "-rnF"};
    if (!case_sensitive) cmd.push_back("-i");
    for (const std::string& d : kExcludedDirs) cmd.push_back("--exclude-dir=" + d);
    for (const std::string& f : kExcludedFiles) cmd.push_back("--exclude=" + any_case(f));
    cmd.insert(cmd.end(), {"--", kRareLiteral, dir});
    return cmd;
}

struct Timed {
    std::string name;
    std::function<std::size_t()> run;  // returns the number of reported lines
    double best = 1e9;
    std::size_t lines = 0;
};

void bench_grep(tavrino::AppContext& ctx, const fs::path& corpus, const fs::path& scratch) {
    const fs::path out = scratch / "tool-output.txt";
    for (bool case_sensitive : {true, false}) {
        std::vector<Timed> searchers;
        searchers.push_back({"search_workspace_grep", [&, case_sensitive] {
                                 tavrino::Args args(json{{"folder", corpus.string()},
                                                         {"query", kRareLiteral},
                                                         {"caseSensitive", case_sensitive}});
                                 auto result =
                                     tavrino::workspace::handle_search_workspace_grep(ctx, args);
                                 if (!result) die(result.error());
                                 return result->size();
                             }});
        for (const auto& [tool, cmd] :
             {std::pair{std::string("rg -j1"), rg_command(corpus.string(), case_sensitive)},
              std::pair{std::string("grep -r"), grep_command(corpus.string(), case_sensitive)}}) {
            if (!on_path(cmd[0])) {
                std::printf("  (%s not found: skipped)\n", cmd[0].c_str());
                continue;
            }
            searchers.push_back({tool, [cmd, out] {
                                     run_program(cmd, "", out.string());
                                     return count_lines(out);
                                 }});
        }
        for (Timed& s : searchers) s.lines = s.run();  // warm-up
        for (int r = 0; r < kRuns; ++r) {
            for (Timed& s : searchers) {
                const auto start = Clock::now();
                s.lines = s.run();
                s.best = std::min(s.best, seconds_since(start));
            }
        }
        std::printf("line search, %s, literal \"%s\" (best of %d)\n",
                    case_sensitive ? "case-sensitive" : "case-insensitive", kRareLiteral, kRuns);
        for (const Timed& s : searchers) {
            std::printf("  %-22s %8.1f ms  %zu lines", s.name.c_str(), s.best * 1000, s.lines);
            if (&s != &searchers.front()) {
                std::printf("   ours takes %.2fx its time", searchers.front().best / s.best);
            }
            std::printf("\n");
        }
    }
}

struct IndexRun {
    double seconds = 0;
    std::vector<std::string> paths;
    std::size_t bytes = 0;
};

IndexRun index_once(const fs::path& slice, const fs::path& db_dir) {
    auto db = tavrino::db::open_database(db_dir);
    if (!db) die(db.error());
    tavrino::AppContext ctx;
    ctx.db = db->get();
    IndexRun run;
    const auto start = Clock::now();
    auto result = tavrino::workspace::handle_index_workspace(
        ctx, tavrino::Args(json{{"folder", slice.string()}}));
    run.seconds = seconds_since(start);
    if (!result) die(result.error());
    auto reader = (*db)->reader.lock();
    if (!reader) die(reader.error());
    auto stmt = tavrino::db::prepare_with(
        **reader, "SELECT path, length(CAST(content AS BLOB)) FROM file_index ORDER BY rowid");
    if (!stmt) die(stmt.error());
    auto st = tavrino::db::each_row(*stmt, [&](tavrino::db::Statement& row) {
        run.paths.push_back(row.column_text(0));
        run.bytes += static_cast<std::size_t>(row.column_int(1));
    });
    if (!st) die(st.error());
    return run;
}

// The sqlite3 shell, loading the listed files into a fresh database in one transaction;
// `settings` go first (the shell's own defaults when empty).
double sqlite_shell_once(const fs::path& list, const fs::path& db_file, const fs::path& script,
                         std::string_view settings) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(db_file.string() + suffix, ignored);
    }
    {
        std::ofstream sql(script);
        sql << settings
            << "CREATE VIRTUAL TABLE file_index USING fts5(path, content);\n"
               "BEGIN;\n"
               "INSERT INTO file_index(path, content) SELECT value, CAST(readfile(value) AS TEXT) "
               "FROM json_each(readfile('"
            << list.string()
            << "'));\n"
               "COMMIT;\n";
    }
    const auto start = Clock::now();
    if (run_program({"sqlite3", db_file.string()}, script.string(), "") != 0) die("sqlite3 failed");
    return seconds_since(start);
}

std::vector<std::string> identifiers_from(tavrino::db::DbState& db) {
    auto reader = db.reader.lock();
    if (!reader) die(reader.error());
    auto stmt = tavrino::db::prepare_with(**reader, "SELECT content FROM file_index LIMIT 2000");
    if (!stmt) die(stmt.error());
    std::set<std::string> words;
    auto is_start = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    auto is_part = [&](char c) { return is_start(c) || (c >= '0' && c <= '9'); };
    auto st = tavrino::db::each_row(*stmt, [&](tavrino::db::Statement& row) {
        const std::string text = row.column_text(0);
        for (std::size_t i = 0; i < text.size();) {
            if (!is_start(text[i]) || (i > 0 && is_part(text[i - 1]))) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < text.size() && is_part(text[j])) ++j;
            if (j - i >= 4 && j - i <= 24) words.insert(text.substr(i, j - i));
            i = j;
        }
    });
    if (!st) die(st.error());
    return {words.begin(), words.end()};
}

void bench_index(const fs::path& slice, const fs::path& scratch) {
    // The warm-up run also gives the list of files the shell is to load: every run records
    // the same files.
    const IndexRun warm_up = index_once(slice, scratch / "ours-warm-up");
    const fs::path list = scratch / "files.json";
    std::ofstream(list) << json(warm_up.paths).dump();
    const bool shell = on_path("sqlite3");

    // The application's database runs in WAL mode, which writes every page twice (to the
    // log, then to the database at the checkpoint); the shell's default rollback journal
    // writes a fresh database's pages once. The second shell line uses the application's
    // settings, to tell the two costs apart.
    const std::string_view app_settings =
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -64000;\n";
    // Turn about, so that a change in the machine's load falls on all alike.
    double ours_best = 1e9;
    double shell_best = 1e9;
    double shell_wal_best = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        ours_best =
            std::min(ours_best, index_once(slice, scratch / ("ours-" + std::to_string(r))).seconds);
        if (shell) {
            shell_best = std::min(shell_best, sqlite_shell_once(list, scratch / "shell.db",
                                                                scratch / "load.sql", ""));
            shell_wal_best = std::min(
                shell_wal_best,
                sqlite_shell_once(list, scratch / "shell.db", scratch / "load.sql", app_settings));
        }
    }
    const double mb = static_cast<double>(warm_up.bytes) / 1e6;
    const double files = static_cast<double>(warm_up.paths.size());
    std::printf("index, %s (best of %d)\n", slice.c_str(), kRuns);
    std::printf("  %-22s %8.1f ms  %zu files, %.1f MB: %.0f files/s, %.1f MB/s\n",
                "index_workspace", ours_best * 1000, warm_up.paths.size(), mb, files / ours_best,
                mb / ours_best);
    if (shell) {
        for (const auto& [name, best] : {std::pair{"sqlite3 shell", shell_best},
                                         std::pair{"sqlite3 shell, WAL", shell_wal_best}}) {
            std::printf(
                "  %-22s %8.1f ms  same files: %.0f files/s, %.1f MB/s   ours: %.2fx its "
                "throughput\n",
                name, best * 1000, files / best, mb / best, best / ours_best);
        }
    } else {
        std::printf("  (sqlite3 not found: skipped)\n");
    }
    // Indexing the folder again replaces its rows: FTS5 has to take the old ones out of the
    // index first, term by term.
    const double again = index_once(slice, scratch / "ours-0").seconds;
    std::printf("  %-22s %8.1f ms  %.0f files/s (replacing the same files' rows)\n",
                "index_workspace again", again * 1000, files / again);
}

void bench_queries(const fs::path& slice, const fs::path& scratch) {
    auto db = tavrino::db::open_database(scratch / "ours-0");
    if (!db) die(db.error());
    tavrino::AppContext ctx;
    ctx.db = db->get();
    const std::vector<std::string> words = identifiers_from(**db);
    if (words.empty()) die("no identifiers in the index");

    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> count(1, 3);
    std::vector<double> latencies;
    std::size_t answered = 0;
    for (int q = 0; q < kQueries; ++q) {
        std::string query;
        for (int w = count(random); w > 0; --w) query += words[pick(random)] + " ";
        json args = {{"query", query}};
        if (q % 2 == 0) args["folder"] = slice.string();
        const auto start = Clock::now();
        auto result = tavrino::workspace::handle_search_workspace(ctx, tavrino::Args(args));
        latencies.push_back(seconds_since(start));
        if (!result) die(result.error());
        if (!result->empty()) ++answered;
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    std::printf("index queries, %d of one to three identifiers (%zu with hits)\n", kQueries,
                answered);
    std::printf("  %-22s p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", "search_workspace",
                percentile(0.50) * 1000, percentile(0.99) * 1000, latencies.back() * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const fs::path corpus = argc > 1 ? argv[1] : "/tmp/tavrino-corpus";
        const fs::path slice = argc > 2 ? fs::path(argv[2]) : corpus / "include";
        if (!fs::is_directory(corpus))
            die(corpus.string() + " is missing: run bench/make_corpus.sh");
        tavrino::test::TempDir scratch;

        auto db = tavrino::db::open_database(scratch.path() / "grep-db");
        if (!db) die(db.error());
        tavrino::AppContext ctx;
        ctx.db = db->get();
        bench_grep(ctx, fs::canonical(corpus), scratch.path());
        std::printf("\n");
        bench_index(fs::canonical(slice), scratch.path());
        std::printf("\n");
        bench_queries(fs::canonical(slice), scratch.path());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "search bench: %s\n", e.what());
        return 1;
    }
}
