// The workspace searches against the tools people would otherwise reach for.
//
// Line search: search_workspace_grep's handler, called directly, over the whole corpus
// (bench/make_corpus.sh: ≥300 MB of real source and documentation text) for a literal
// planted in three files, beside `rg -n -F` on all cores, `rg -j1 -n -F` and `grep -rnF`
// told to skip the same directories and files (and, for rg, the same 2 MiB size limit),
// case-sensitive and case-insensitive; then case-insensitive over 32 MB of generated
// Portuguese, Greek and Russian prose for two made-up words, beside `rg -i`, `rg -j1 -i`
// and `grep -ri`. Every searcher runs once to warm the page cache, then five times in
// turn; the median of each is reported with the fastest and slowest run, and the ratios of
// the medians. The other tools write to a file: writing to /dev/null lets grep stop at the
// first match.
//
// Index: index_workspace's handler over a slice of the corpus with at least 5000 files
// it accepts (it stops at 5000), into a fresh database each run, beside the sqlite3 shell
// loading exactly the files that run recorded into the same FTS5 table in one transaction
// (readfile(), a fresh database file each run). Files/s and MB/s of each, median of five.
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
#include <thread>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commands/workspace/index_search.h"
#include "db/database.h"
#include "db/query.h"
#include "stats.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrino::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kRareLiteral = "ZephyrQuokkaTavrino42";
constexpr int kRuns = 5;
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

// `threads` 0: as many as rg likes (one per core); otherwise -j<threads>.
std::vector<std::string> rg_command(const std::string& dir, const std::string& needle,
                                    bool case_sensitive, int threads) {
    std::vector<std::string> cmd = {"rg", "-n", "-F", "--hidden", "--no-ignore", "--max-filesize",
                                    "2M"};
    if (threads > 0) cmd.push_back("-j" + std::to_string(threads));
    if (!case_sensitive) cmd.push_back("-i");
    for (const std::string& d : kExcludedDirs) cmd.insert(cmd.end(), {"-g", "!" + d + "/"});
    for (const std::string& f : kExcludedFiles) cmd.insert(cmd.end(), {"--iglob", "!" + f});
    cmd.insert(cmd.end(), {"--", needle, dir});
    return cmd;
}

std::vector<std::string> grep_command(const std::string& dir, const std::string& needle,
                                      bool case_sensitive) {
    std::vector<std::string> cmd = {"grep", "-rnF"};
    if (!case_sensitive) cmd.push_back("-i");
    for (const std::string& d : kExcludedDirs) cmd.push_back("--exclude-dir=" + d);
    for (const std::string& f : kExcludedFiles) cmd.push_back("--exclude=" + any_case(f));
    cmd.insert(cmd.end(), {"--", needle, dir});
    return cmd;
}

using tavrino::bench::Spread;
using tavrino::bench::spread_of;

struct Timed {
    std::string name;
    std::function<std::size_t()> run;  // returns the number of reported lines
    std::vector<double> seconds;
    std::size_t lines = 0;
};

// Every searcher once to warm the page cache, then kRuns times each, in turn, so that a
// change in the machine's load falls on all alike.
void race(const std::string& title, std::vector<Timed>& searchers) {
    for (Timed& s : searchers) s.lines = s.run();
    for (int r = 0; r < kRuns; ++r) {
        for (Timed& s : searchers) {
            const auto start = Clock::now();
            s.lines = s.run();
            s.seconds.push_back(seconds_since(start));
        }
    }
    std::printf("%s (median of %d, min-max)\n", title.c_str(), kRuns);
    const double ours = spread_of(searchers.front().seconds).median;
    for (const Timed& s : searchers) {
        const Spread t = spread_of(s.seconds);
        std::printf("  %-24s %8.1f ms (%.1f-%.1f)  %zu lines", s.name.c_str(), t.median * 1000,
                    t.low * 1000, t.high * 1000, s.lines);
        if (&s != &searchers.front()) std::printf("   ours takes %.2fx its time", ours / t.median);
        std::printf("\n");
    }
}

Timed ours(tavrino::AppContext& ctx, const fs::path& dir, const std::string& needle,
           bool case_sensitive) {
    return {"search_workspace_grep", [&ctx, dir, needle, case_sensitive] {
                tavrino::Args args(json{{"folder", dir.string()},
                                        {"query", needle},
                                        {"caseSensitive", case_sensitive}});
                auto result = tavrino::workspace::handle_search_workspace_grep(ctx, args);
                if (!result) die(result.error());
                return result->size();
            }, {}, 0};
}

void add_tool(std::vector<Timed>& searchers, const std::string& name,
              const std::vector<std::string>& cmd, const fs::path& out) {
    if (!on_path(cmd[0])) {
        std::printf("  (%s not found: skipped)\n", cmd[0].c_str());
        return;
    }
    searchers.push_back({name, [cmd, out] {
                             run_program(cmd, "", out.string());
                             return count_lines(out);
                         }, {}, 0});
}

void bench_grep(tavrino::AppContext& ctx, const fs::path& corpus, const fs::path& scratch) {
    const fs::path out = scratch / "tool-output.txt";
    std::printf("line search: %u cores\n", std::thread::hardware_concurrency());
    for (bool case_sensitive : {true, false}) {
        std::vector<Timed> searchers;
        searchers.push_back(ours(ctx, corpus, kRareLiteral, case_sensitive));
        const std::string d = corpus.string();
        add_tool(searchers, "rg", rg_command(d, kRareLiteral, case_sensitive, 0), out);
        add_tool(searchers, "rg -j1", rg_command(d, kRareLiteral, case_sensitive, 1), out);
        add_tool(searchers, "grep -r", grep_command(d, kRareLiteral, case_sensitive), out);
        race(std::string("line search, ") + (case_sensitive ? "case-sensitive" : "case-insensitive") +
                 ", literal \"" + kRareLiteral + "\"",
             searchers);
    }
}

// Prose in Portuguese, Greek and Russian, about 32 MB: sentences of words drawn from each
// language's list, a capital at the start of each and now and then a word in capitals,
// in files of about 64 KB. Two made-up words, found nowhere else, are planted in three
// files each, in three different cases.
constexpr const char* kGreekNeedle = "ζεφυροκουόκκα";
constexpr const char* kRussianNeedle = "квоккатаврино";

std::string capitalised(std::string_view word, bool whole) {
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < word.size();) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(word.data()), i, word.size(), c);
        if (first || whole) c = u_toupper(c);
        first = false;
        char buffer[4];
        std::size_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, c);
        out.append(buffer, n);
    }
    return out;
}

fs::path make_prose(const fs::path& scratch) {
    const std::vector<std::vector<std::string>> languages = {
        {"o", "a", "de", "que", "não", "uma", "coração", "ação", "então", "também", "você",
         "já", "está", "porém", "saúde", "relógio", "íntimo", "avô", "maçã", "órgão",
         "cidade", "mundo", "noite", "dia", "caminho", "pássaro", "árvore", "água", "mãe",
         "irmão", "lição", "família", "história", "música", "última", "mesmo", "ninguém"},
        {"και", "το", "της", "που", "είναι", "θάλασσα", "ουρανός", "άνθρωπος", "ψυχή", "λόγος",
         "σοφία", "ελευθερία", "ημέρα", "νύχτα", "δρόμος", "πόλη", "σπίτι", "φίλος", "αγάπη",
         "χρόνος", "κόσμος", "νερό", "φως", "ήλιος", "θεός", "πατέρας", "μητέρα", "παιδί",
         "βιβλίο", "ιστορία", "ώρα", "όμως", "πάντα", "εδώ", "εκεί", "μεγάλος", "μικρός"},
        {"и", "в", "не", "на", "что", "он", "она", "это", "город", "жизнь", "время", "человек",
         "дорога", "ночь", "день", "вода", "солнце", "любовь", "друг", "мать", "отец", "книга",
         "история", "земля", "небо", "сердце", "слово", "дом", "лес", "река", "мир", "всегда",
         "здесь", "там", "большой", "маленький", "ещё", "щедрый", "объём", "съезд"}};
    const fs::path dir = scratch / "prose";
    std::mt19937 random(31);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    constexpr std::size_t kFiles = 500;
    constexpr std::size_t kFileBytes = 64 * 1024;
    for (std::size_t f = 0; f < kFiles; ++f) {
        const auto& words = languages[f % languages.size()];
        std::string text;
        while (text.size() < kFileBytes) {
            const std::size_t n = 6 + pick(9);
            for (std::size_t w = 0; w < n; ++w) {
                const std::string& word = words[pick(words.size())];
                if (w > 0) text += ' ';
                text += w == 0 ? capitalised(word, false)
                                : pick(40) == 0 ? capitalised(word, true) : word;
            }
            text += pick(8) == 0 ? ".\n" : ". ";
        }
        text += '\n';
        if (f % 100 == 1) text += "Ο " + capitalised(kGreekNeedle, f % 300 == 1) + " ήρθε.\n";
        if (f % 100 == 2) text += "Это " + capitalised(kRussianNeedle, f % 300 == 2) + " здесь.\n";
        if (f == 201) text += std::string(kGreekNeedle) + "\n";
        if (f == 202) text += std::string(kRussianNeedle) + "\n";
        const fs::path file = dir / ("part" + std::to_string(f / 50)) / ("text" + std::to_string(f) + ".txt");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    return dir;
}

void bench_prose(tavrino::AppContext& ctx, const fs::path& scratch) {
    const fs::path prose = make_prose(scratch);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(prose)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    const fs::path out = scratch / "tool-output.txt";
    for (const char* needle : {kGreekNeedle, kRussianNeedle}) {
        std::vector<Timed> searchers;
        searchers.push_back(ours(ctx, prose, needle, false));
        add_tool(searchers, "rg -i", rg_command(prose.string(), needle, false, 0), out);
        add_tool(searchers, "rg -j1 -i", rg_command(prose.string(), needle, false, 1), out);
        add_tool(searchers, "grep -ri", grep_command(prose.string(), needle, false), out);
        race("line search, case-insensitive, " + std::to_string(bytes / 1000000) +
                 " MB of Portuguese, Greek and Russian prose, \"" + needle + "\"",
             searchers);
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
    std::vector<double> ours_runs;
    std::vector<double> shell_runs;
    std::vector<double> shell_wal_runs;
    for (int r = 0; r < kRuns; ++r) {
        ours_runs.push_back(index_once(slice, scratch / ("ours-" + std::to_string(r))).seconds);
        if (shell) {
            shell_runs.push_back(
                sqlite_shell_once(list, scratch / "shell.db", scratch / "load.sql", ""));
            shell_wal_runs.push_back(
                sqlite_shell_once(list, scratch / "shell.db", scratch / "load.sql", app_settings));
        }
    }
    const double mb = static_cast<double>(warm_up.bytes) / 1e6;
    const double files = static_cast<double>(warm_up.paths.size());
    const Spread ours = spread_of(ours_runs);
    std::printf("index, %s (median of %d, min-max)\n", slice.c_str(), kRuns);
    std::printf("  %-22s %8.1f ms (%.1f-%.1f)  %zu files, %.1f MB: %.0f files/s, %.1f MB/s\n",
                "index_workspace", ours.median * 1000, ours.low * 1000, ours.high * 1000,
                warm_up.paths.size(), mb, files / ours.median, mb / ours.median);
    if (shell) {
        for (const auto& [name, runs] : {std::pair{"sqlite3 shell", spread_of(shell_runs)},
                                         std::pair{"sqlite3 shell, WAL", spread_of(shell_wal_runs)}}) {
            std::printf(
                "  %-22s %8.1f ms (%.1f-%.1f)  same files: %.0f files/s, %.1f MB/s   ours: %.2fx "
                "its throughput\n",
                name, runs.median * 1000, runs.low * 1000, runs.high * 1000, files / runs.median,
                mb / runs.median, runs.median / ours.median);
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
        bench_prose(ctx, scratch.path());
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
