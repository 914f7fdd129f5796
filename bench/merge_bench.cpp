// A task's git round trip on a repository of 20,000 files: making its worktree
// (prepare_task_worktree) and bringing its work home (integrate_task_work, for a task that
// changed 10 files), each against bench/task_git_steps.sh running the same git commands
// bare. The two are run alternately in the same process run; the script's times include
// the start of one bash.
//   tavrino_merge_bench [repository dir]   (default /tmp/tavrino-merge-bench; made when
//                                           missing, and reused: each run leaves it as it
//                                           found it but for the merges)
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
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "stats.h"
#include "commands/agents/claude_cli.h"
#include "commands/git/repo_locks.h"
#include "commands/git/squad_branches.h"
#include "commands/git/task_merge.h"
#include "platform/secure_random.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 20'000;
constexpr int kChangedFiles = 10;
constexpr int kRuns = 10;
// A committed file that marks a directory as this benchmark's own repository: the
// clean-up of an interrupted run deletes task branches and worktrees, and must never do
// so in a repository someone passed by mistake.
constexpr const char* kMarker = ".tavrino-merge-bench";
constexpr const char* kRole = "coder";

struct ChildResult {
    int status = -1;
    std::string output;  // stdout and stderr together
    [[nodiscard]] bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program with stdout and stderr drained through one pipe, as the system drains
// git's output; the script is started this way too, so both sides pay for the reading.
ChildResult run_child(const fs::path& dir, std::vector<std::string> args) {
    ChildResult result;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        waitpid(pid, &result.status, 0);
    }
    close(out[0]);
    return result;
}

ChildResult git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    return run_child(dir, std::move(args));
}

[[noreturn]] void die(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "%s failed:\n%s\n", what.c_str(), detail.c_str());
    std::exit(1);
}

void must(const fs::path& dir, const std::vector<std::string>& args) {
    if (auto done = git(dir, args); !done.succeeded()) die("git " + args.front(), done.output);
}

fs::path file_path(const fs::path& root, int i) {
    return root / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt");
}

void make_repository(const fs::path& dir) {
    std::printf("making a repository of %d files in %s ...\n", kFiles, dir.c_str());
    std::fflush(stdout);
    fs::create_directories(dir);
    must(dir, {"init", "-q", "-b", "main"});
    // Both the system and the script commit with this identity.
    must(dir, {"config", "user.name", "Bench"});
    must(dir, {"config", "user.email", "bench@example.invalid"});
    must(dir, {"config", "commit.gpgsign", "false"});
    // An automatic gc falling into one timed run and not its pair would swamp the
    // comparison; the objects are packed once below instead.
    must(dir, {"config", "gc.auto", "0"});
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = file_path(dir, i);
        if (i % 100 == 0) fs::create_directories(file.parent_path());
        std::ofstream(file) << "line one of file " << i << "\nline two\n";
    }
    // A committed .gitignore, as a workspace this system has set up has: the merge then
    // takes its .gitignore check, and worktrees need no ignore file written.
    std::ofstream(dir / ".gitignore") << tavrino::git::kGitignoreTemplate;
    std::ofstream(dir / kMarker) << "made by tavrino_merge_bench\n";
    must(dir, {"add", "-A"});
    must(dir, {"commit", "-q", "-m", "files"});
    must(dir, {"gc", "-q"});
}

// What an interrupted earlier run may have left: task worktrees and their branches.
void clear_leftovers(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir / tavrino::git::kWorktreeRoot, ignored);
    must(dir, {"worktree", "prune"});
    auto branches = git(dir, {"for-each-ref", "--format=%(refname:short)", "refs/heads/task-*"});
    std::string_view rest = branches.output;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        const std::string name(rest.substr(0, newline));
        if (!name.empty()) must(dir, {"branch", "-D", "--", name});
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    if (auto dirty = git(dir, {"status", "--porcelain"}); !dirty.output.empty()) {
        die("checking " + dir.string(), "the repository has uncommitted changes:\n" + dirty.output);
    }
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using tavrino::bench::spread_of;
using tavrino::bench::Spread;

// Medians of the two bodies, run alternately so that a change in machine load falls on
// both alike. `before` runs untimed ahead of every body (the state each one starts from),
// `after` behind it (checking the result and putting the repository back).
template <typename Ours, typename Alone, typename Before, typename After>
std::pair<Spread, Spread> paired(Ours&& ours, Alone&& alone, Before&& before, After&& after) {
    std::vector<double> a, b;
    for (int i = -1; i < kRuns; ++i) {  // run -1 warms the caches and is not counted
        before();
        const auto start_ours = Clock::now();
        ours();
        const double ours_ms = ms_since(start_ours);
        after();
        before();
        const auto start_alone = Clock::now();
        alone();
        const double alone_ms = ms_since(start_alone);
        after();
        if (i < 0) continue;
        a.push_back(ours_ms);
        b.push_back(alone_ms);
    }
    return {spread_of(a), spread_of(b)};
}

void print_row(const char* label, const Spread& ours, const char* alone_label,
               const Spread& alone) {
    std::printf("%-26s %8.1f ms  (%.1f-%.1f)   %-20s %8.1f ms  (%.1f-%.1f)   ratio %.3f\n", label,
                ours.median, ours.low, ours.high, alone_label, alone.median, alone.low, alone.high,
                ours.median / alone.median);
}

}  // namespace

int main(int argc, char** argv) {
    namespace git_ops = tavrino::git;
    const fs::path folder =
        fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/tavrino-merge-bench"));
    const std::string script = TAVRINO_TASK_GIT_SCRIPT;
    if (!fs::exists(folder / ".git")) make_repository(folder);
    if (!fs::exists(folder / kMarker)) {
        die("opening " + folder.string(),
            "not a repository this benchmark made (no " + std::string(kMarker) + ")");
    }
    clear_leftovers(folder);

    git_ops::RepoLocks locks;
    auto lock = locks.get(folder);
    if (!lock) die("getting the repository lock", lock.error());

    // ---- Making a task's worktree --------------------------------------------------------
    std::string task_id;
    std::string branch;
    auto new_task = [&] {
        task_id = tavrino::platform::new_uuid_v4();
        branch = git_ops::task_branch_name(task_id);
    };
    auto remove_task = [&] {
        must(folder, {"worktree", "remove", "--force",
                      (folder / git_ops::kWorktreeRoot / branch).string()});
        must(folder, {"branch", "-D", "--", branch});
    };
    auto ours_prepare = [&] {
        auto made = git_ops::prepare_task_worktree(locks, folder, task_id, std::nullopt);
        if (!made) die("prepare_task_worktree", made.error());
        if (!made->task_branch) die("prepare_task_worktree", "no worktree was made");
    };
    auto script_prepare = [&] {
        auto done = run_child(folder, {"bash", script, "prepare", folder.string(), branch});
        if (!done.succeeded()) die("task_git_steps.sh prepare", done.output);
    };
    const auto [ours_made, script_made] =
        paired(ours_prepare, script_prepare, new_task, remove_task);

    // ---- Bringing a task's work home -----------------------------------------------------
    // Every run starts from a fresh worktree in which 10 files spread over the tree have
    // changed; making it is not timed.
    fs::path worktree;
    int change = 0;
    auto new_worked_task = [&] {
        new_task();
        auto made = git_ops::prepare_task_worktree(locks, folder, task_id, std::nullopt);
        if (!made || !made->task_branch)
            die("preparing a worktree", made ? "no worktree" : made.error());
        worktree = made->work_dir;
        ++change;
        for (int k = 0; k < kChangedFiles; ++k) {
            std::ofstream(file_path(worktree, k * (kFiles / kChangedFiles) + 7), std::ios::app)
                << "change " << change << "\n";
        }
    };
    auto check_merged = [&] {
        if (fs::exists(worktree))
            die("the merge", "the worktree " + worktree.string() + " is still there");
        if (git(folder, {"rev-parse", "--verify", "-q", "refs/heads/" + branch}).succeeded()) {
            die("the merge", "the branch " + branch + " is still there");
        }
        if (auto dirty = git(folder, {"status", "--porcelain"}); !dirty.output.empty()) {
            die("the merge", "the workspace is left with changes:\n" + dirty.output);
        }
    };
    auto ours_integrate = [&] {
        std::string said;
        const git_ops::MergeReporter reporter{
            .output = [&](std::string_view line) { said += line; },
            .merge_conflict = [&](std::string_view payload) { said += payload; },
        };
        const git_ops::MergeContext context{
            .task_id = task_id,
            .role = kRole,
            .worktree = worktree,
            .folder = folder,
            .squad_branch = std::nullopt,
            .success = true,
            .cancel = std::stop_token{},
            .lock = **lock,
            .resolver = tavrino::agents::claude::conflict_resolver_command(),
        };
        if (!git_ops::integrate_task_work(context, reporter)) die("integrate_task_work", said);
    };
    auto script_integrate = [&] {
        auto done =
            run_child(folder, {"bash", script, "integrate", folder.string(), worktree.string(),
                               branch, kRole, git_ops::task_short_id(task_id)});
        if (!done.succeeded()) die("task_git_steps.sh integrate", done.output);
    };
    const auto [ours_merged, script_merged] =
        paired(ours_integrate, script_integrate, new_worked_task, check_merged);

    // What the script pays once per run on top of git.
    std::vector<double> bash_alone;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run_child(folder, {"bash", "-c", ":"});
        bash_alone.push_back(ms_since(start));
    }

    std::printf("%d files, %d runs each, system and script alternated; median (min-max)\n", kFiles,
                kRuns);
    print_row("prepare_task_worktree", ours_made, "script, same git", script_made);
    print_row("integrate_task_work (10)", ours_merged, "script, same git", script_merged);
    std::printf(
        "each script run includes one bash start-up (bash -c : alone: median %.1f ms);\n"
        "the system's small file writes (exclude check, .tavrino dir) are not in the script\n",
        spread_of(bash_alone).median);
    return 0;
}
