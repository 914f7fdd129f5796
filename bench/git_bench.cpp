// git status and git diff through the git queries, against the same git command run on
// its own, on a repository of 50,000 files. The two are run alternately, as many times
// each; figures are medians with their range.
//   tavrino_git_bench [repository dir]     (default $TMPDIR/tavrino-git-bench-50000, /tmp
//                                           without TMPDIR; made when missing)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_call.h"
#include "stats.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50'000;
constexpr int kRuns = 31;
// About what the desktop program holds resident with a few panes open.
constexpr std::size_t kResidentMegabytes = 64;

// Runs git with stdout collected (like the queries do) and stderr discarded.
std::size_t raw_git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::size_t total = 0;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return total;
}

void must(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid",
                                     "-c", "commit.gpgsign=false"};
    full.insert(full.end(), args.begin(), args.end());
    raw_git(dir, full);
}

void make_repository(const fs::path& dir) {
    std::printf("making a repository of %d files in %s ...\n", kFiles, dir.c_str());
    fs::create_directories(dir);
    must(dir, {"init", "-q"});
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = dir / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt");
        if (i % 100 == 0) fs::create_directories(file.parent_path());
        std::ofstream(file) << "line one of file " << i << "\nline two\n";
    }
    must(dir, {"add", "-A"});
    must(dir, {"commit", "-q", "-m", "files"});
    for (int i = 0; i < kFiles; i += 250) {  // 200 files changed in the last commit
        std::ofstream(dir / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt"), std::ios::app)
            << "changed\n";
    }
    must(dir, {"commit", "-q", "-a", "-m", "change"});
    for (int i = 1; i < kFiles; i += 500) {  // uncommitted changes and new files
        std::ofstream(dir / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt"), std::ios::app)
            << "dirty\n";
        std::ofstream(dir / ("d" + std::to_string(i / 100)) / ("new" + std::to_string(i) + ".txt")) << "new\n";
    }
}

using tavrino::bench::Spread;
using tavrino::bench::spread_of;

// Times in milliseconds of the two bodies, run alternately so that a change in machine
// load falls on both alike.
template <typename A, typename B>
std::pair<Spread, Spread> paired_ms(A&& ours, B&& alone) {
    ours();  // warm caches
    alone();
    std::vector<double> a, b;
    auto time = [](auto& body) {
        const auto start = Clock::now();
        body();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int i = 0; i < kRuns; ++i) {
        a.push_back(time(ours));
        b.push_back(time(alone));
    }
    return {spread_of(a), spread_of(b)};
}

void report(const char* ours_name, const Spread& ours, const char* alone_name, const Spread& alone,
            const std::string& size) {
    std::printf("%-14s %7.1f ms [%.1f-%.1f]   %-28s %7.1f ms [%.1f-%.1f]   ratio %.3f  (%s)\n", ours_name,
                ours.median, ours.low, ours.high, alone_name, alone.median, alone.low, alone.high,
                ours.median / alone.median, size.c_str());
}

tavrino::json call(const char* name, const tavrino::json& args) {
    tavrino::AppContext ctx;
    auto result = tavrino::test::call_command(ctx, name, args);
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", name, result.error().c_str());
        std::exit(1);
    }
    return *result;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = argc > 1 ? fs::path(argv[1])
                                  : fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                                        ("tavrino-git-bench-" + std::to_string(kFiles));
    if (!fs::exists(dir / ".git")) make_repository(dir);
    const tavrino::json folder = {{"folder", dir.string()}};

    std::size_t status_lines = 0;
    std::size_t diff_bytes = 0;
    auto ours_status_body = [&] { status_lines = call("get_git_status", folder).size(); };
    auto raw_status_body = [&] { raw_git(dir, {"status", "--porcelain"}); };
    auto ours_diff_body = [&] { diff_bytes = call("get_git_diff", folder).get<std::string>().size(); };
    auto raw_diff_body = [&] { raw_git(dir, {"diff", "HEAD~1..HEAD", "--"}); };

    // The queries run inside the program, whose size can make starting a child dearer
    // (a fork copies the page tables of everything resident); so they are measured from
    // this small process and again once it holds as much as the desktop program does.
    std::vector<char> resident;
    for (const std::size_t megabytes : {std::size_t{0}, kResidentMegabytes}) {
        resident.assign(megabytes << 20, '\1');
        const auto [ours_status, raw_status] = paired_ms(ours_status_body, raw_status_body);
        const auto [ours_diff, raw_diff] = paired_ms(ours_diff_body, raw_diff_body);
        std::printf("%d files, %d runs of each, %zu MB more resident; medians, range in brackets\n", kFiles, kRuns,
                    megabytes);
        report("get_git_status", ours_status, "git status --porcelain alone", raw_status,
               std::to_string(status_lines) + " lines");
        report("get_git_diff", ours_diff, "git diff HEAD~1..HEAD alone", raw_diff,
               std::to_string(diff_bytes) + " bytes");
    }
    return 0;
}
