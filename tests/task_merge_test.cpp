// Integrating finished tasks' work on real repositories in temporary folders, with a fake
// agent CLI answering the conflict-resolution prompt.
#include "commands/git/task_merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/agents/claude_cli.h"
#include "commands/git/git_cli.h"
#include "commands/git/squad_branches.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::git {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What one integrate() call returned and reported. Lines and events keep the order in which the
// reporter received them, so a test can compare the whole list or just its first or last entry.
struct Outcome {
    bool merged = false;
    std::vector<std::string> lines;
    std::vector<std::string> events;
    // Joins the pieces without a separator, because the reported texts carry their own line feeds.
    // said() searches this joined text and so also finds a part that spans two pieces.
    [[nodiscard]] std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
    [[nodiscard]] bool said(std::string_view part) const {
        return text().find(part) != std::string::npos;
    }
};

class Merge : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path root = fs::canonical(tmp_.path());
        dir_ = root / "ws";
        fs::create_directories(dir_);
        test::install_agent_fake(root / "home", "claude-print", "claude");
        // A home of its own: the fake agent CLI comes first on the search path, and no
        // global git configuration of the machine leaks in.
        env_.set("HOME", (root / "home").string());
        prompts_ = root / "prompts.txt";
        answer_ = root / "answer.txt";
        env_.set("FAKE_CLAUDE_PROMPTS", prompts_.string());
        env_.set("FAKE_CLAUDE_ANSWER", answer_.string());
        env_.set("FAKE_CLAUDE_EXIT", std::nullopt);

        ok({"init", "-q", "-b", "main"});
        ok({"config", "user.name", "Test"});
        ok({"config", "user.email", "test@example.invalid"});
        ok({"config", "commit.gpgsign", "false"});
        write_file(dir_ / "a.txt", "one\n");
        write_file(dir_ / "config.json", "{\"port\": 1}\n");
        ok({"add", "-A"});
        ok({"commit", "-q", "-m", "first"});
    }

    // A git command that runs but exits with an error is handed back without failing the test,
    // which has_branch() relies on. Use ok() for steps that must succeed.
    platform::Output git(const std::vector<std::string>& args, const fs::path& where = {}) {
        auto out = run_git(where.empty() ? dir_ : where, args);
        EXPECT_TRUE(out.has_value()) << args[0];
        return out ? *out : platform::Output{};
    }
    // A fatal assertion in a helper leaves only the helper, so the calling test still goes on
    // after a failed step.
    void ok(const std::vector<std::string>& args, const fs::path& where = {}) {
        auto out = git(args, where);
        ASSERT_TRUE(out.succeeded()) << args[0] << ": " << out.stderr_text;
    }
    // The output keeps its final line feed, which is why expected values such as "first\n" end
    // with one.
    std::string text(const std::vector<std::string>& args) { return git(args).stdout_text; }
    // Stages just the named file, so other untracked files in the workspace stay untracked. The
    // tests of blocking files depend on that.
    void commit_in_workspace(const std::string& file, const std::string& contents) {
        write_file(dir_ / file, contents);
        ok({"add", "--", file});
        ok({"commit", "-q", "-m", "workspace change to " + file});
    }
    bool has_branch(const std::string& name) {
        // The full ref name keeps a tag or a commit id that happens to match from counting as a
        // branch.
        return git({"rev-parse", "--verify", "-q", "refs/heads/" + name}).succeeded();
    }

    // The task starts from the repository's state at this call. A workspace commit made afterwards
    // therefore diverges from the task, which is how the conflict tests get their two sides.
    TaskWorkdir worktree(const std::string& id, std::optional<std::string> squad = {}) {
        auto made = prepare_task_worktree(locks_, dir_, id, squad);
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
        EXPECT_TRUE(made && made->task_branch) << "no worktree was made";
        return made ? *made : TaskWorkdir{};
    }

    // Gives access to the lock that integrate() passes on for this folder, so a test can hold it
    // itself and stand in for another running merge.
    RepoLock& lock() { return **locks_.get(dir_); }

    // Builds the context from a task and runs the integration on the calling thread. A task
    // without a branch is passed on without a worktree, even though its work_dir is set.
    Outcome integrate(const TaskWorkdir& task, bool success,
                      std::optional<std::string> squad = std::nullopt,
                      std::stop_token cancel = {}, const std::string& role = "dev") {
        Outcome outcome;
        const MergeContext context{.task_id = task.task_id,
                                   .role = role,
                                   .worktree = task.task_branch ? std::optional(task.work_dir)
                                                                : std::nullopt,
                                   .folder = dir_,
                                   .squad_branch = std::move(squad),
                                   .success = success,
                                   .cancel = std::move(cancel),
                                   .lock = lock(),
                                   .resolver = agents::claude::conflict_resolver_command()};
        // The reporter hands out string views, so the text is copied into the outcome rather than
        // kept as a view.
        const MergeReporter reporter{
            .output = [&](std::string_view line) { outcome.lines.emplace_back(line); },
            .merge_conflict = [&](std::string_view event) { outcome.events.emplace_back(event); }};
        outcome.merged = integrate_task_work(context, reporter);
        return outcome;
    }

    // A task whose config.json and the workspace's both changed the same line.
    TaskWorkdir conflicting_json_task(const std::string& id) {
        // The order matters: the worktree is made while config.json still holds port 1, so the
        // later workspace commit is a competing change and not part of the task's base. The task's
        // own edit is left uncommitted for integrate() to commit.
        TaskWorkdir task = worktree(id);
        write_file(task.work_dir / "config.json", "{\"port\": 2}\n");
        commit_in_workspace("config.json", "{\"port\": 3}\n");
        return task;
    }

    // Checks that no merge is in progress, that HEAD has not moved and that tracked files are
    // unmodified. Untracked files are left out because some tests put their own in the workspace.
    // The expected value is raw rev-parse output, line feed included.
    void expect_clean_abort(const std::string& head_before) {
        EXPECT_FALSE(fs::exists(dir_ / ".git" / "MERGE_HEAD"));
        EXPECT_EQ(text({"rev-parse", "HEAD"}), head_before);
        EXPECT_EQ(text({"status", "--porcelain", "--untracked-files=no"}), "");
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
    // environment and the locks.
    test::TempDir tmp_;
    test::ScopedEnv env_;
    fs::path dir_;
    fs::path prompts_;
    fs::path answer_;
    RepoLocks locks_;
};

// Runs two integrations at the same time on one repository and one squad branch. Since the tasks
// touch different files, both must succeed whichever takes the lock first.
TEST_F(Merge, TwoTasksFinishingTogetherMergeOneAfterTheOther) {
    auto squad = init_squad_branch(dir_.string(), "r1");
    ASSERT_TRUE(squad.has_value()) << squad.error();
    TaskWorkdir front = worktree("aaaaaaaa-front", *squad);
    TaskWorkdir back = worktree("bbbbbbbb-back", *squad);
    write_file(front.work_dir / "ui.txt", "front end\n");
    write_file(back.work_dir / "api.txt", "back end\n");

    Outcome first;
    Outcome second;
    std::jthread a([&] { first = integrate(front, true, *squad, {}, "frontend"); });
    std::jthread b([&] { second = integrate(back, true, *squad, {}, "backend"); });
    // Both threads write to local outcomes, so they must have ended before anything is read.
    a.join();
    b.join();

    EXPECT_TRUE(first.merged) << first.text();
    EXPECT_TRUE(second.merged) << second.text();
    EXPECT_EQ(text({"branch", "--show-current"}), "squad-run-r1\n");
    const std::string merges = text({"log", "--merges", "--format=%s", "squad-run-r1"});
    EXPECT_NE(merges.find("merge agent: frontend into squad-run-r1\n"), std::string::npos);
    EXPECT_NE(merges.find("merge agent: backend into squad-run-r1\n"), std::string::npos);
    // Two merge commits mean that the first task was not fast-forwarded either, although nothing
    // had moved the squad branch since its worktree was made.
    EXPECT_EQ(text({"rev-list", "--merges", "--count", "squad-run-r1"}), "2\n");
    EXPECT_EQ(read_file(dir_ / "ui.txt"), "front end\n");
    EXPECT_EQ(read_file(dir_ / "api.txt"), "back end\n");
    // Merged work leaves nothing behind: no worktree, no task branch.
    EXPECT_FALSE(fs::exists(front.work_dir));
    EXPECT_FALSE(fs::exists(back.work_dir));
    EXPECT_FALSE(has_branch("task-aaaaaaaa"));
    EXPECT_FALSE(has_branch("task-bbbbbbbb"));
}

TEST_F(Merge, ATaskThatChangedNothingStillCommitsAndMerges) {
    // With an ignore file of its own the workspace scaffold adds nothing to the commit.
    commit_in_workspace(".gitignore", "*.log\n");
    TaskWorkdir task = worktree("0123456789abcdef");
    // A blank role appears as "agent" in the commit subjects expected below.
    Outcome outcome = integrate(task, true, std::nullopt, {}, " ");

    EXPECT_TRUE(outcome.merged) << outcome.text();
    EXPECT_EQ(outcome.lines, std::vector<std::string>{});
    EXPECT_EQ(text({"log", "-1", "--format=%s", "HEAD"}), "merge agent: agent into main\n");
    // HEAD^2 is the merge's second parent, the task's own commit. Its label is the first eight
    // characters of the id: 0123456789abcdef gives 01234567.
    EXPECT_EQ(text({"log", "-1", "--format=%s", "HEAD^2"}), "agent: agent (01234567)\n");
    // The task's commit sits directly on the old tip of main, so the empty diff below shows that
    // it is an empty commit and not a missing one.
    EXPECT_EQ(text({"rev-parse", "HEAD^2^"}), text({"rev-parse", "HEAD^1"}));
    EXPECT_EQ(text({"diff", "--name-only", "HEAD^1", "HEAD"}), "");
}

TEST_F(Merge, UntrackedFilesThatBlockTheMergeAreQuarantined) {
    // The workspace scaffold's .gitignore, never committed, and a file of the user's that
    // the task also created.
    ensure_workspace_scaffold(dir_);
    write_file(dir_ / "notes" / "todo.txt", "the user's notes\n");
    TaskWorkdir task = worktree("cafebabe-1");
    write_file(task.work_dir / "notes" / "todo.txt", "the agent's notes\n");

    Outcome outcome = integrate(task, true);

    EXPECT_TRUE(outcome.merged) << outcome.text();
    EXPECT_EQ(outcome.lines,
              std::vector<std::string>{"\n[TAVRINO:BACKUP] 2 arquivo(s) não rastreado(s) "
                                       "preservado(s) em quarentena de segurança (.tavrino-backup)\n"});
    EXPECT_EQ(read_file(dir_ / "notes" / "todo.txt"), "the agent's notes\n");
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir_ / ".tavrino-backup")) kept.push_back(entry.path());
    // Both files share one folder for this merge and keep their relative paths inside it. Only the
    // start of the folder's name is checked, since the rest is not fixed by this test.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("merge-cafebabe-"));
    EXPECT_EQ(read_file(kept[0] / "notes" / "todo.txt"), "the user's notes\n");
    EXPECT_EQ(read_file(kept[0] / ".gitignore"), kGitignoreTemplate);
}

TEST_F(Merge, ALinkedQuarantineFolderIsNotFollowed) {
    // A project that ships ".tavrino-backup" as a link elsewhere: the user's blocking file
    // must not be moved out of the workspace through it. The merge is then refused by git,
    // and the file stays where it was.
    const fs::path victim = dir_.parent_path() / (dir_.filename().string() + "-elsewhere");
    // The link needs an existing target, otherwise a failed move could be due to a dangling link.
    // The target lies beside the workspace, inside the same temporary root, and must still be
    // empty at the end.
    fs::create_directories(victim);
    fs::create_directory_symlink(victim, dir_ / ".tavrino-backup");
    write_file(dir_ / "notes" / "todo.txt", "the user's notes\n");
    TaskWorkdir task = worktree("deadbeef-2");
    write_file(task.work_dir / "notes" / "todo.txt", "the agent's notes\n");

    Outcome outcome = integrate(task, true);

    EXPECT_FALSE(outcome.merged) << outcome.text();
    EXPECT_EQ(read_file(dir_ / "notes" / "todo.txt"), "the user's notes\n");
    EXPECT_TRUE(fs::is_empty(victim));
}

TEST_F(Merge, QuarantinedFilesComeBackWhenTheMergeStillFails) {
    write_file(dir_ / "new.txt", "the user's file\n");
    // This file stays untracked, because the helper on the next line commits only config.json. The
    // merge thus meets two obstacles: a blocking file to quarantine, then a conflict that the
    // resolver fails to settle.
    TaskWorkdir task = conflicting_json_task("feedface");
    write_file(task.work_dir / "new.txt", "the agent's file\n");
    env_.set("FAKE_CLAUDE_EXIT", "1");
    // Read after the workspace commit, so it names the state that the aborted merge must return
    // to.
    const std::string head = text({"rev-parse", "HEAD"});

    Outcome outcome = integrate(task, true);

    EXPECT_FALSE(outcome.merged);
    EXPECT_TRUE(outcome.said("\n[TAVRINO:BACKUP] Arquivos não rastreados restaurados após falha "
                             "no merge.\n"))
        << outcome.text();
    EXPECT_EQ(read_file(dir_ / "new.txt"), "the user's file\n");
    expect_clean_abort(head);
}

TEST_F(Merge, AConflictResolvedIntoValidJsonIsCommitted) {
    TaskWorkdir task = conflicting_json_task("12345678-json");
    // The answer is wrapped in a code fence to show that the fence is removed before the JSON
    // check and before the file is written.
    write_file(answer_, "```json\n{\"port\": 2, \"fallback\": 3}\n```\n");

    Outcome outcome = integrate(task, true);

    EXPECT_TRUE(outcome.merged) << outcome.text();
    EXPECT_EQ(outcome.lines, std::vector<std::string>{
                                 "\n[GIT MERGE AUTO-RESOLVE] Conflitos em [\"config.json\"] "
                                 "resolvidos e verificados com integridade sintática!\n"});
    EXPECT_EQ(read_file(dir_ / "config.json"), "{\"port\": 2, \"fallback\": 3}\n");
    EXPECT_EQ(text({"log", "--format=%s", "-1"}),
              "merge (auto-resolved by tavrino): task-12345678 into main\n");
    // rev-list prints the commit and its parents, each as 40 hexadecimal digits followed by a
    // space or a line feed. Three ids of 41 characters, 123 in all, mean exactly two parents, so
    // the resolution was committed as a real merge.
    EXPECT_EQ(text({"rev-list", "--parents", "-n1", "HEAD"}).size(), 3 * 41u);
    EXPECT_EQ(text({"status", "--porcelain", "--untracked-files=no"}), "");
    const std::string prompt = read_file(prompts_);
    EXPECT_TRUE(prompt.starts_with(
        "Resolve the git merge conflict markers in this file. Integrate both changes logically. "
        "Output ONLY the resolved file text with no markdown fences, no preamble:\n\n<<<<<<< "))
        << prompt;
    // Both sides must reach the agent, the task's port 2 and the workspace's port 3, as neither
    // could be integrated from the other alone.
    EXPECT_NE(prompt.find("{\"port\": 2}"), std::string::npos);
    EXPECT_NE(prompt.find("{\"port\": 3}"), std::string::npos);
}

TEST_F(Merge, AnUnsoundResolutionAbortsTheMergeAndReportsIt) {
    struct Case {
        const char* file;
        const char* answer;
    };
    // Each answer breaks a different rule: the JSON object is never closed, the heading underline
    // looks like a conflict marker, and the TypeScript has one closing brace too many. The last
    // two files are new on both sides, so they conflict as additions.
    for (const Case& c : {Case{"config.json", "{\"port\": 2,"},
                          Case{"README.md", "Title\n=======\n\nBoth versions.\n"},
                          Case{"src/app.ts", "export function f() { return 1; }}\n"}}) {
        SCOPED_TRACE(c.file);
        // The length of the file name keeps the ids apart within their first eight characters: 11,
        // 9 and 10 give d00d11xyz, d00d9xyz and d00d10xyz. All three cases share one repository,
        // so their branches must not collide.
        const std::string id = std::string("d00d") + std::to_string(std::string_view(c.file).size()) + "xyz";
        TaskWorkdir task = worktree(id);
        write_file(task.work_dir / c.file, "{ \"side\": \"task\" }\n");
        commit_in_workspace(c.file, "{ \"side\": \"workspace\" }\n");
        write_file(answer_, c.answer);
        const std::string head = text({"rev-parse", "HEAD"});

        Outcome outcome = integrate(task, true);

        EXPECT_FALSE(outcome.merged);
        const std::string branch = task_branch_name(id);
        // Fatal, because the checks below index the first line and take the last.
        ASSERT_GE(outcome.lines.size(), 2u) << outcome.text();
        EXPECT_TRUE(outcome.lines[0].starts_with("\n[GIT MERGE CONFLICT] Merge de " + branch +
                                                 " em main falhou.\nArquivos conflitantes "
                                                 "detectados:\n" + c.file + "\n"))
            << outcome.lines[0];
        EXPECT_NE(outcome.lines[0].find("CONFLICT"), std::string::npos);  // git's own report
        // One event is expected per failed merge, with the branch and the conflicting file joined
        // by a colon.
        EXPECT_EQ(outcome.events, std::vector<std::string>{branch + ":" + c.file});
        EXPECT_EQ(outcome.lines.back(), "\n[TAVRINO] Preserved branch '" + branch +
                                            "' for conflict inspection and recovery.\n");
        expect_clean_abort(head);
        // The unmerged work stays on its branch.
        EXPECT_EQ(git({"show", branch + ":" + c.file}).stdout_text, "{ \"side\": \"task\" }\n");
    }
}

// The test's thread holds the lock while a second thread integrates, so the integration can commit
// the task's work but cannot start merging. The stop request is then the only thing that can end
// its wait.
TEST_F(Merge, ATaskCancelledWhileAnotherMergeHoldsTheLockKeepsItsWork) {
    TaskWorkdir task = worktree("5eed5eed-wait");
    write_file(task.work_dir / "work.txt", "done before the cancel\n");
    std::stop_source stop;
    lock().lock();  // another task's merge, still running
    Outcome outcome;
    std::jthread waiting([&] { outcome = integrate(task, true, std::nullopt, stop.get_token()); });
    // Cancel while it waits for the lock, after its own commit.
    for (int i = 0; i < 1000 && lock().waiting() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not fatal on purpose: leaving the test here would skip the stop request and the unlock while
    // the other thread still waits.
    EXPECT_EQ(lock().waiting(), 1);
    stop.request_stop();
    // Joining before the unlock proves that the waiting thread gave up because of the stop and did
    // not obtain the lock.
    waiting.join();
    lock().unlock();

    EXPECT_FALSE(outcome.merged);
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{
                  "\n[TASK CANCELLED] Tarefa 5eed5eed-wait cancelada durante espera de lock para "
                  "merge. Merge abortado.\n",
                  "\n[TAVRINO] Preserved branch 'task-5eed5eed' for conflict inspection and "
                  "recovery.\n"}));
    // The newest commit comes first: the regular agent commit was made before the wait, and the
    // work-in-progress commit was added on top after the cancellation.
    EXPECT_EQ(text({"log", "--format=%s", "-2", "task-5eed5eed"}),
              "wip: unmerged agent work (5eed5eed-wait)\nagent: dev (5eed5eed)\n");
    EXPECT_EQ(git({"show", "task-5eed5eed:work.txt"}).stdout_text, "done before the cancel\n");
    EXPECT_FALSE(fs::exists(task.work_dir));
    EXPECT_EQ(text({"log", "--format=%s", "-1", "main"}), "first\n");
}

TEST_F(Merge, AFailedTaskGetsAWorkInProgressCommitAndKeepsItsBranch) {
    TaskWorkdir task = worktree("bad0bad0-failed");
    write_file(task.work_dir / "half.txt", "half done\n");

    // Passing false reports the task itself as failed. No merge is tried, but the uncommitted
    // half.txt must survive on the branch once the worktree is removed.
    Outcome outcome = integrate(task, false);

    EXPECT_FALSE(outcome.merged);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{
                                 "\n[TAVRINO] Preserved branch 'task-bad0bad0' for conflict "
                                 "inspection and recovery.\n"});
    EXPECT_EQ(text({"log", "--format=%s", "-1", "task-bad0bad0"}),
              "wip: unmerged agent work (bad0bad0-failed)\n");
    EXPECT_EQ(git({"show", "task-bad0bad0:half.txt"}).stdout_text, "half done\n");
    EXPECT_FALSE(fs::exists(task.work_dir));
    EXPECT_EQ(text({"log", "--format=%s", "-1", "main"}), "first\n");
}

TEST_F(Merge, AWorktreeIsKeptWhenItsWorkCannotBeCommitted) {
    TaskWorkdir task = worktree("deadbeef-hook");
    write_file(task.work_dir / "x.txt", "x\n");
    // A hook of the user's that refuses every commit.
    write_file(dir_ / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho refused >&2\nexit 1\n");
    // Git runs a hook only when it is executable.
    fs::permissions(dir_ / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);

    Outcome outcome = integrate(task, true);

    EXPECT_FALSE(outcome.merged);
    // Both the regular commit and the work-in-progress commit are refused, so the folder holds the
    // only copy of x.txt and must not be removed. The word "refused" in the first message is the
    // hook's standard error.
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{
                  "\n[GIT COMMIT ERROR] Failed to commit agent work in worktree:\nrefused\n\n",
                  "\n[TAVRINO] Falha ao preservar WIP; worktree mantida em '" +
                      task.work_dir.string() + "' para evitar perda de dados.\n",
                  "\n[TAVRINO] Preserved branch 'task-deadbeef' for conflict inspection and "
                  "recovery.\n"}));
    EXPECT_EQ(read_file(task.work_dir / "x.txt"), "x\n");
}

TEST_F(Merge, CancelledBeforehandOrWithoutAUsableTarget) {
    {
        SCOPED_TRACE("cancelled before the merge");
        TaskWorkdir task = worktree("c0ffee00-early");
        std::stop_source stop;
        stop.request_stop();
        Outcome outcome = integrate(task, true, std::nullopt, stop.get_token());
        EXPECT_FALSE(outcome.merged);
        // Only the first line is compared here and in the blocks below, since messages about
        // preserving the branch may follow it.
        EXPECT_EQ(outcome.lines.front(), "\n[TASK CANCELLED] Tarefa c0ffee00-early foi cancelada "
                                         "antes do merge. Operação de merge abortada.\n");
        EXPECT_EQ(text({"log", "--format=%s", "-1", "task-c0ffee00"}),
                  "wip: unmerged agent work (c0ffee00-early)\n");
    }
    {
        SCOPED_TRACE("a target that would be an option");
        TaskWorkdir task = worktree("0b0b0b0b-bad");
        // Git would read a name beginning with a dash as an option, so the target has to be
        // rejected before any checkout.
        Outcome outcome = integrate(task, true, "-b evil");
        EXPECT_FALSE(outcome.merged);
        EXPECT_EQ(outcome.lines.front(), "[GIT CHECKOUT ERROR] Invalid branch name: -b evil\n");
    }
    {
        SCOPED_TRACE("a target that does not exist");
        TaskWorkdir task = worktree("0a0a0a0a-missing");
        Outcome outcome = integrate(task, true, "squad-run-gone");
        EXPECT_FALSE(outcome.merged);
        EXPECT_TRUE(outcome.lines.front().starts_with(
            "[GIT CHECKOUT ERROR] Failed to checkout squad-run-gone: "))
            << outcome.lines.front();
    }
    {
        SCOPED_TRACE("a detached workspace and no squad branch");
        // The workspace stays detached from here on, so this block comes last. A target of blanks
        // counts as no squad branch, and a detached HEAD offers no current branch to fall back on.
        ok({"checkout", "-q", "--detach"});
        TaskWorkdir task = worktree("de7ac4ed-head");
        Outcome outcome = integrate(task, true, "  ");
        EXPECT_FALSE(outcome.merged);
        EXPECT_EQ(outcome.lines.front(), "\n[GIT MERGE ERROR] No target branch found in " +
                                             dir_.string() + ". Preserving branch 'task-de7ac4ed'"
                                             " to prevent data loss.\n");
    }
    // Holds for all four blocks together: none of them may have moved main.
    EXPECT_EQ(text({"log", "--format=%s", "-1", "main"}), "first\n");
}

TEST_F(Merge, ATaskWithoutAWorktreeKeepsItsOwnResult) {
    // With no task branch the work was done directly in the workspace and there is nothing to
    // merge. The result then simply follows the success flag, unless the task was cancelled, which
    // gives false and one message.
    const TaskWorkdir plain{.task_id = "no-tree", .work_dir = dir_, .task_branch = std::nullopt};
    EXPECT_TRUE(integrate(plain, true).merged);
    EXPECT_FALSE(integrate(plain, false).merged);
    std::stop_source stop;
    stop.request_stop();
    Outcome cancelled = integrate(plain, true, std::nullopt, stop.get_token());
    EXPECT_FALSE(cancelled.merged);
    EXPECT_EQ(cancelled.lines.size(), 1u);
    // The full log is compared, so a commit made by any of the three calls would show up.
    EXPECT_EQ(text({"log", "--format=%s"}), "first\n");
}

}  // namespace
}  // namespace tavrino::git
