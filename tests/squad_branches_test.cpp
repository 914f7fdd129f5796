// Squad branches, task worktrees, stashes and clean-up on real repositories in temporary
// folders.
#include "commands/git/squad_branches.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "commands/git/git_cli.h"
#include "db/database.h"
#include "db/stores.h"
#include "runtime/dispatcher.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavrino::git {
namespace {
namespace fs = std::filesystem;

using enum ArgType;
// Runs the squad branch commands and the worktree helpers against real git repositories and checks
// the outcome through git and the file system. The fixture's call() goes through the command
// table, decode_args and the handler, so decoding is covered too, while other tests call the
// functions directly. A typical test makes a repository with one commit, lets init_squad_branch
// stash the changes and create the branch, then restores, rolls back or prunes. The context has no
// database until a pruning test supplies one.
constexpr ArgSpec kFolder[] = {{"folder", string}};
constexpr ArgSpec kFolderRunId[] = {{"folder", string}, {"runId", string}};
constexpr ArgSpec kFolderBranch[] = {{"folder", string}, {"branchName", string}};
// call() looks rows up by name, and EveryCommandReturnsTheFolderCheckError walks the whole table,
// so a row added here is held to the folder check as well.
constexpr CommandSpec kRows[] = {
    {"init_squad_branch", RunsOn::async, kFolderRunId, "string", &handle_init_squad_branch},
    {"restore_squad_stash", RunsOn::async, kFolderRunId, "boolean", &handle_restore_squad_stash},
    {"rollback_squad_run", RunsOn::async, kFolderBranch, "null", &handle_rollback_squad_run},
    {"prune_completed_squad_branches", RunsOn::async, kFolder, "number",
     &handle_prune_completed_squad_branches},
    {"prune_zombie_worktrees", RunsOn::async, kFolder, "number", &handle_prune_zombie_worktrees},
};

class Squad : public testing::Test {
  protected:
    // Resolved once, so that paths compared verbatim with dir_, such as work_dir, do not differ
    // merely because the temporary folder is reached through a symlink.
    void SetUp() override { dir_ = fs::canonical(tmp_.path()); }

    // The test's own identity, passed per call: global configuration stays untouched.
    platform::Output git(const std::vector<std::string>& args, const fs::path& where = {}) {
        // git reads -c only before the subcommand, which is why the caller's arguments are
        // appended. The setting init.defaultBranch=main lets the tests expect a branch called
        // main, and commit.gpgsign=false keeps a signing setup on the machine from breaking the
        // commits.
        std::vector<std::string> full = {
            "-c", "user.name=Test",          "-c", "user.email=test@example.invalid",
            "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
        full.insert(full.end(), args.begin(), args.end());
        // A value here means that git could be run, not that it succeeded: a nonzero exit still
        // comes back as an Output, and has_branch relies on that.
        auto out = run_git(where.empty() ? dir_ : where, full);
        EXPECT_TRUE(out.has_value()) << args[0];
        return out ? *out : platform::Output{};
    }
    // ASSERT_TRUE returns from this helper only, so a failed step is recorded but the calling test
    // goes on.
    void ok(const std::vector<std::string>& args) {
        auto out = git(args);
        ASSERT_TRUE(out.succeeded()) << args[0] << ": " << out.stderr_text;
    }
    std::string text(const std::vector<std::string>& args, const fs::path& where = {}) {
        return git(args, where).stdout_text;
    }
    void write(const fs::path& path, const std::string& contents) { test::write_file(path, contents); }
    void repo_with_commit() {
        ok({"init", "-q"});
        write(dir_ / "a.txt", "one\n");
        ok({"add", "-A"});
        ok({"commit", "-q", "-m", "first"});
    }
    // The full refs/heads/ name keeps a tag or remote branch of the same name from counting. With
    // -q a miss prints nothing and the exit status is the answer.
    bool has_branch(const std::string& name) {
        return git({"rev-parse", "--verify", "-q", "refs/heads/" + name}).succeeded();
    }

    // Takes args by value because it sets the folder in them, replacing one the caller may have
    // given. A decoding error comes back as a failed Result just like a handler's error, so a test
    // reads both through error().
    Result<json> call(std::string_view name, json args) {
        args["folder"] = dir_.string();
        for (const CommandSpec& row : kRows) {
            if (row.name != name) continue;
            auto decoded = decode_args(row, args);
            if (!decoded) return fail(decoded.error());
            return row.handler(ctx_, *decoded);
        }
        return fail("no such row");
    }

    test::TempDir tmp_;
    fs::path dir_;
    AppContext ctx_;
    // Shared by the whole test, so that tasks started from several threads meet at the same
    // repository lock.
    RepoLocks locks_;
};

// ---- The scaffold ----------------------------------------------------------------------

TEST(GitignoreTemplate, Is311BytesOfTheExpectedLines) {
    // The length catches lines added or dropped between the fragments compared below.
    EXPECT_EQ(kGitignoreTemplate.size(), 311u);
    EXPECT_TRUE(kGitignoreTemplate.starts_with("# Dependencies\nnode_modules/\n.pnpm-store/\n\n"));
    EXPECT_NE(
        kGitignoreTemplate.find("\n\n# Logs, backups, tavrino and worktrees\n*.log\n.tavrino/\n"
                                ".tavrino-worktrees/\n.tavrino-backup/\n\n"),
        std::string_view::npos);
    EXPECT_TRUE(kGitignoreTemplate.ends_with("\n\n# OS files\n.DS_Store\nThumbs.db\n"));
}

TEST_F(Squad, ScaffoldWritesTheTemplateOnlyWhereThereIsNoGitignore) {
    // The folder "fresh" does not exist yet, so the scaffold has to create it along with its
    // contents.
    ensure_workspace_scaffold(dir_ / "fresh");
    EXPECT_TRUE(fs::is_directory(dir_ / "fresh" / ".tavrino"));
    EXPECT_EQ(test::read_file(dir_ / "fresh" / ".gitignore"), kGitignoreTemplate);

    write(dir_ / "own" / ".gitignore", "mine\n");
    ensure_workspace_scaffold(dir_ / "own");
    EXPECT_TRUE(fs::is_directory(dir_ / "own" / ".tavrino"));
    EXPECT_EQ(test::read_file(dir_ / "own" / ".gitignore"), "mine\n");
    // The two entries are .gitignore and .tavrino; a leftover temporary file would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "own"), fs::directory_iterator()), 2);
}

// ---- init_squad_branch ------------------------------------------------------------------

TEST_F(Squad, InitInAFolderWithoutARepository) {
    // Nothing has run git init here: the command itself must create the repository and a first
    // commit, because a branch needs a commit to point to.
    write(dir_ / "notes.txt", "user file\n");
    EXPECT_EQ(*call("init_squad_branch", {{"runId", "abc123"}}), "squad-run-abc123");
    EXPECT_EQ(test::read_file(dir_ / ".gitignore"), kGitignoreTemplate);
    EXPECT_TRUE(fs::is_directory(dir_ / ".tavrino"));
    // The format prints author name, author address and committer name, so both identities are
    // pinned. A single line of output also means that the branch holds exactly one commit.
    EXPECT_EQ(text({"log", "--format=%an <%ae> %cn|%s", "refs/heads/squad-run-abc123"}),
              "Tavrino <tavrino@noreply.invalid> Tavrino|chore: initial commit\n");
    // Only the ignore file is committed; the user's file went into the automatic stash.
    EXPECT_EQ(text({"ls-tree", "--name-only", "HEAD"}), ".gitignore\n");
    EXPECT_NE(text({"stash", "list"}).find("tavrino-auto-stash-abc123"), std::string::npos);
    // The squad branch is only created, not checked out. The test leaves open what the current
    // branch is called.
    EXPECT_NE(text({"branch", "--show-current"}), "squad-run-abc123\n");
}

TEST_F(Squad, InitStashesChangesOnceAndIsIdempotent) {
    repo_with_commit();
    const std::string head = text({"rev-parse", "HEAD"});
    write(dir_ / "a.txt", "changed\n");
    write(dir_ / "new.txt", "untracked\n");

    EXPECT_EQ(*call("init_squad_branch", {{"runId", "r1"}}), "squad-run-r1");
    // The same commit as before the call: the stashed edits do not end up in the squad branch.
    EXPECT_EQ(text({"rev-parse", "squad-run-r1"}), head);
    EXPECT_EQ(text({"branch", "--show-current"}), "main\n");
    // An empty status means that the untracked new.txt was stashed together with the edit to
    // a.txt. A plain git stash would have left new.txt in place.
    EXPECT_EQ(text({"status", "--porcelain"}), "");
    // git lists an entry as "stash@{0}: On main: message", so the colon and space before the text
    // show that the message starts with it.
    EXPECT_NE(text({"stash", "list"}).find(": tavrino-auto-stash-r1"), std::string::npos);

    // Same run again: same branch, no error, no second stash (the tree is clean now).
    EXPECT_EQ(*call("init_squad_branch", {{"runId", "r1"}}), "squad-run-r1");
    // Entries are numbered from 0, so stash@{1} would be a second one.
    EXPECT_EQ(text({"stash", "list"}).find("stash@{1}"), std::string::npos);
    // A clean tree makes no stash at all.
    EXPECT_EQ(*call("init_squad_branch", {{"runId", "r2"}}), "squad-run-r2");
    EXPECT_EQ(text({"stash", "list"}).find("tavrino-auto-stash-r2"), std::string::npos);
}

TEST_F(Squad, EveryCommandReturnsTheFolderCheckError) {
    // Each row gets the same three arguments, including those its own spec does not name, so one
    // call fits the whole table.
    for (const CommandSpec& row : kRows) {
        auto out = row.handler(
            ctx_,
            *decode_args(row, {{"folder", "/etc"}, {"runId", "x"}, {"branchName", "squad-run-x"}}));
        EXPECT_EQ(out.error(), "Acesso negado: diretório de sistema protegido '/etc'") << row.name;
    }
}

// ---- restore_squad_stash ----------------------------------------------------------------

TEST_F(Squad, RestoreFindsTheRunsStashWithOrWithoutThePrefix) {
    repo_with_commit();
    EXPECT_EQ(*call("restore_squad_stash", {{"runId", "none"}}), true);  // nothing to restore

    // Each round stashes under run k1 and restores under another spelling of the id. The last one
    // carries the prefix twice, so removing it once is not enough: squad-run-squad-run-k1 has to
    // come down to k1.
    for (const char* given : {"k1", "squad-run-k1", "squad-run-squad-run-k1"}) {
        write(dir_ / "a.txt", "mine\n");
        // From the second round on squad-run-k1 exists already, but the tree is dirty again, so
        // init still has to make a new stash.
        ASSERT_TRUE(init_squad_branch(dir_.string(), "k1").has_value());
        // Shows that the edit really was put away; otherwise the restore could pass by doing
        // nothing.
        ASSERT_EQ(test::read_file(dir_ / "a.txt"), "one\n");
        EXPECT_EQ(*call("restore_squad_stash", {{"runId", given}}), true) << given;
        EXPECT_EQ(test::read_file(dir_ / "a.txt"), "mine\n") << given;
        // An empty list shows that the stash was dropped after it was applied.
        EXPECT_EQ(text({"stash", "list"}), "") << given;
        // Throws the restored edit away, so that each round starts from the committed text.
        ok({"checkout", "--", "a.txt"});
    }
}

TEST_F(Squad, RestoreLeavesAnotherRunsStashWhoseIdMerelyStartsTheSame) {
    repo_with_commit();
    write(dir_ / "a.txt", "of run abc\n");
    ASSERT_TRUE(init_squad_branch(dir_.string(), "abc").has_value());
    // "tavrino-auto-stash-ab" is the beginning of "tavrino-auto-stash-abc", so a plain substring
    // search would pop the other run's changes. The result is true because run ab has nothing to
    // restore.
    EXPECT_EQ(*call("restore_squad_stash", {{"runId", "ab"}}), true);
    EXPECT_EQ(test::read_file(dir_ / "a.txt"), "one\n");
    EXPECT_NE(text({"stash", "list"}).find("tavrino-auto-stash-abc"), std::string::npos);
}

TEST_F(Squad, AConflictingPopYieldsFalseAndIsUndone) {
    repo_with_commit();
    write(dir_ / "a.txt", "stashed\n");
    ASSERT_TRUE(init_squad_branch(dir_.string(), "c1").has_value());
    // Stash and commit change the same line, so the pop must conflict. The commit matters: with
    // a.txt merely edited, git would refuse the pop before merging, and there would be no conflict
    // to undo.
    write(dir_ / "a.txt", "committed meanwhile\n");
    ok({"commit", "-q", "-am", "meanwhile"});

    EXPECT_EQ(*call("restore_squad_stash", {{"runId", "c1"}}), false);
    EXPECT_EQ(test::read_file(dir_ / "a.txt"), "committed meanwhile\n");  // reset --merge ran
    EXPECT_EQ(text({"status", "--porcelain"}), "");
    // git keeps a stash whose pop conflicts, so after false the user's changes can still be
    // recovered.
    EXPECT_NE(text({"stash", "list"}).find("tavrino-auto-stash-c1"), std::string::npos);
}

// ---- rollback_squad_run -----------------------------------------------------------------

TEST_F(Squad, RollbackRefusesUnmanagedBranches) {
    repo_with_commit();
    // The prefix counts only at the very start, so feature/squad-run-x is refused, and a NUL
    // inside the name is refused despite a correct prefix. The explicit length keeps what follows
    // the NUL: 11 characters of squad-run-x, the NUL and y make 13.
    for (const std::string& name : {std::string("main"), std::string("feature/squad-run-x"),
                                    std::string("squad-run-x\0y", 13)}) {
        EXPECT_EQ(call("rollback_squad_run", {{"branchName", name}}).error(),
                  "Apenas branches gerenciadas 'squad-run-*' podem sofrer rollback");
    }
    // Refused before the folder is looked at.
    EXPECT_EQ(rollback_squad_run("/etc", "main").error(),
              "Apenas branches gerenciadas 'squad-run-*' podem sofrer rollback");
    EXPECT_TRUE(has_branch("main"));
}

TEST_F(Squad, RollbackOfTheCheckedOutBranchMovesToMainDeletesAndRestores) {
    repo_with_commit();
    write(dir_ / "new.txt", "user's\n");
    ASSERT_TRUE(init_squad_branch(dir_.string(), "rb").has_value());
    // git does not delete a branch that is checked out, so the rollback has to switch away first.
    ok({"checkout", "-q", "squad-run-rb"});

    EXPECT_EQ(*call("rollback_squad_run", {{"branchName", "squad-run-rb"}}), nullptr);
    EXPECT_FALSE(has_branch("squad-run-rb"));
    EXPECT_EQ(text({"branch", "--show-current"}), "main\n");
    // The rollback also brings back the run's stash, found from the branch name: squad-run-rb
    // leads to tavrino-auto-stash-rb.
    EXPECT_EQ(test::read_file(dir_ / "new.txt"), "user's\n");
    EXPECT_EQ(text({"stash", "list"}), "");
}

TEST_F(Squad, RollbackFallsBackToMasterThenDetachedAndReportsAMissingBranch) {
    // The -b option overrides the helper's init.defaultBranch=main, so at first neither main nor
    // master exists.
    ok({"init", "-q", "-b", "trunk"});
    ok({"commit", "-q", "--allow-empty", "-m", "first"});
    ok({"checkout", "-q", "-b", "squad-run-d"});
    EXPECT_EQ(*call("rollback_squad_run", {{"branchName", "squad-run-d"}}), nullptr);
    EXPECT_EQ(text({"branch", "--show-current"}), "");  // detached: neither main nor master
    EXPECT_FALSE(has_branch("squad-run-d"));

    // HEAD is still detached at the first commit, so master is created there. With main missing,
    // the next rollback has to choose it.
    ok({"branch", "master"});
    ok({"checkout", "-q", "-b", "squad-run-m"});
    EXPECT_EQ(*call("rollback_squad_run", {{"branchName", "squad-run-m"}}), nullptr);
    EXPECT_EQ(text({"branch", "--show-current"}), "master\n");

    // Deleting a branch that does not exist must surface as an error naming it, not count as done.
    auto missing = call("rollback_squad_run", {{"branchName", "squad-run-gone"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("squad-run-gone"), std::string::npos) << missing.error();
}

// ---- prepare_task_worktree --------------------------------------------------------------

TEST_F(Squad, TaskBranchAndWorktreeFollowTheTaskId) {
    repo_with_commit();
    // The branch takes the first eight characters of the id: 0123456789abcdef gives task-01234567,
    // which is also the folder's name. task_id keeps the full text.
    const auto made = prepare_task_worktree(locks_, dir_, "0123456789abcdef", std::nullopt);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->task_id, "0123456789abcdef");
    EXPECT_EQ(made->task_branch, "task-01234567");
    EXPECT_EQ(made->work_dir, dir_.string() + "/.tavrino-worktrees/task-01234567");
    EXPECT_EQ(test::read_file(made->work_dir / "a.txt"), "one\n");
    EXPECT_EQ(test::read_file(made->work_dir / ".gitignore"), kGitignoreTemplate);
    EXPECT_TRUE(fs::is_directory(made->work_dir / ".tavrino"));
    EXPECT_EQ(text({"branch", "--show-current"}, made->work_dir), "task-01234567\n");

    // A blank id is replaced by a new UUID of 36 characters. Its version digit sits at index 14,
    // after 8 + 1 + 4 + 1 characters, and 4 marks a random one.
    for (const char* blank : {"", "  \t"}) {
        const auto fresh = prepare_task_worktree(locks_, dir_, blank, "  ");  // blank base: HEAD
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        EXPECT_EQ(fresh->task_id.size(), 36u);
        EXPECT_EQ(fresh->task_id[14], '4');
        EXPECT_EQ(fresh->task_branch, "task-" + fresh->task_id.substr(0, 8));
        EXPECT_EQ(text({"rev-parse", "HEAD"}, fresh->work_dir), text({"rev-parse", "HEAD"}));
    }
}

TEST_F(Squad, TaskWorktreeStartsFromTheSquadBranch) {
    repo_with_commit();
    ASSERT_TRUE(init_squad_branch(dir_.string(), "s").has_value());
    // Moves main one commit past the squad branch. Without this both would name the same commit,
    // and the test could not tell which base was used.
    ok({"commit", "-q", "--allow-empty", "-m", "main moved on"});
    const auto made = prepare_task_worktree(locks_, dir_, "aaaaaaaa-1", "squad-run-s");
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(text({"rev-parse", "HEAD"}, made->work_dir), text({"rev-parse", "squad-run-s"}));
}

TEST_F(Squad, RefusedRefsAndGitFailures) {
    repo_with_commit();
    struct Case {
        std::string id;
        std::optional<std::string> base;
        std::string error;
    };
    // A task branch always starts with "task-", so only a NUL can make it unsafe.
    const Case cases[] = {
        {std::string("ab\0cdefgh", 9), std::nullopt, "Nome de branch inválido"},
        {"11111111", "--orphan", "Referência base Git inválida"},
        {"22222222", std::string("x\0y", 3), "Referência base Git inválida"},
    };
    // The first id has its NUL at index 2, within the eight characters that go into the branch
    // name. "--orphan" is refused as a base because git would read the leading dashes as an
    // option, not as a ref.
    for (const Case& c : cases) {
        auto out = prepare_task_worktree(locks_, dir_, c.id, c.base);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.error);
    }
    // This base is well formed, so it passes the checks and fails only in git. The message must
    // not keep a final newline, and no worktree folder may be left behind.
    auto unknown = prepare_task_worktree(locks_, dir_, "33333333", "squad-run-nope");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_TRUE(
        unknown.error().starts_with("Falha ao criar worktree isolado no git para o agente: "))
        << unknown.error();
    EXPECT_FALSE(unknown.error().ends_with("\n"));
    EXPECT_FALSE(fs::exists(dir_ / ".tavrino-worktrees" / "task-33333333"));
}

TEST_F(Squad, OutsideARepositoryOrBeforeTheFirstCommitTheTaskRunsInTheFolder) {
    // A missing repository is not an error: the call succeeds with the folder itself as work_dir,
    // and the absent task_branch shows that the task is not isolated.
    auto plain = prepare_task_worktree(locks_, dir_, "44444444", std::nullopt);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->work_dir, dir_);
    EXPECT_FALSE(plain->task_branch.has_value());
    EXPECT_FALSE(fs::exists(dir_ / ".tavrino-worktrees"));
    EXPECT_FALSE(fs::exists(dir_ / ".git"));  // no exclusion file made outside a repository

    // Now there is a repository, but no commit a worktree could start from. The folder is used as
    // before, yet the exclusion file is updated all the same.
    ok({"init", "-q"});
    auto empty = prepare_task_worktree(locks_, dir_, "55555555", std::nullopt);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->work_dir, dir_);
    EXPECT_FALSE(fs::exists(dir_ / ".tavrino-worktrees"));
    EXPECT_TRUE(test::read_file(dir_ / ".git" / "info" / "exclude")
                    .ends_with(".tavrino-worktrees\n.tavrino-backup\nnode_modules\n.next\ndist\n"
                               "target\n.turbo\nbuild\n"));
}

TEST_F(Squad, TheLocalExclusionFileHoldsEachEntryExactlyOnce) {
    repo_with_commit();
    const fs::path exclude = dir_ / ".git" / "info" / "exclude";
    // Some entries present already (one with a carriage return and spaces), no final newline.
    write(exclude, "# mine\n  node_modules \r\ndist");
    // Three tasks in a row must add the missing entries once. Lines count as present after
    // trimming, so the padded node_modules and the unterminated dist are not repeated. A newline
    // has to go in first, or the text would run together as "dist.tavrino-worktrees".
    for (const char* id : {"66666666", "77777777", "88888888"}) {
        ASSERT_TRUE(prepare_task_worktree(locks_, dir_, id, std::nullopt).has_value());
    }
    EXPECT_EQ(test::read_file(exclude),
              "# mine\n  node_modules \r\ndist\n.tavrino-worktrees\n.tavrino-backup\n.next\n"
              "target\n.turbo\nbuild\n");

    fs::remove(exclude);
    // With no file there, the first call creates it with all eight entries and the second adds
    // nothing.
    update_local_exclusions(dir_);
    update_local_exclusions(dir_);
    EXPECT_EQ(
        test::read_file(exclude),
        ".tavrino-worktrees\n.tavrino-backup\nnode_modules\n.next\ndist\ntarget\n.turbo\nbuild\n");
    // The worktrees do not show up as untracked files in the workspace.
    EXPECT_EQ(text({"status", "--porcelain"}), "");
}

TEST_F(Squad, ConcurrentTasksInOneRepositoryAllGetTheirWorktree) {
    repo_with_commit();
    // Each thread writes only its own slot, so the results need no lock as long as the vector
    // keeps its size. The preset failure exposes a slot that was never filled.
    std::vector<Result<TaskWorkdir>> results(6, fail("not run"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run. The ids differ
        // at their fourth character (par0xxxxx, par1xxxxx), so their first eight characters still
        // give distinct branches.
        threads.emplace_back([&, i] {
            results[i] = prepare_task_worktree(locks_, dir_, "par" + std::to_string(i) + "xxxxx",
                                               std::nullopt);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(fs::is_regular_file(r->work_dir / "a.txt"));
    }
}

TEST_F(Squad, RepositoryLocksAreOnePerCanonicalPath) {
    fs::create_directories(dir_ / "ws");
    fs::create_directory_symlink(dir_ / "ws", dir_ / "link");
    // The plain path, the symlink and the path with ".." name one directory and must lead to the
    // same lock object; with separate locks, two tasks could change one repository at the same
    // time.
    auto a = locks_.get(dir_ / "ws");
    auto b = locks_.get(dir_ / "link");
    auto c = locks_.get(dir_ / "ws" / ".." / "ws");
    // A folder that does not exist gets a lock too, and asking again must return the same one.
    auto other = locks_.get(dir_ / "missing");
    ASSERT_TRUE(a && b && c && other);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(a->get(), c->get());
    EXPECT_NE(a->get(), other->get());
    EXPECT_EQ(other->get(), locks_.get(dir_ / "missing")->get());
}

// ---- prune_zombie_worktrees -------------------------------------------------------------

TEST_F(Squad, ZombiePruneRemovesCleanDirtyAndStrayWorktrees) {
    repo_with_commit();
    const auto clean = prepare_task_worktree(locks_, dir_, "c1eeeeee", std::nullopt);
    const auto dirty = prepare_task_worktree(locks_, dir_, "d1rtyyyy", std::nullopt);
    ASSERT_TRUE(clean && dirty);
    write(dirty->work_dir / "a.txt", "uncommitted\n");
    write(dir_ / ".tavrino-worktrees" / "stray" / "f.txt", "x\n");
    write(dir_ / ".tavrino-worktrees" / "loose-file", "not a directory\n");
    fs::create_directory_symlink(dir_ / ".git", dir_ / ".tavrino-worktrees" / "link");

    // The 3 are clean, dirty and stray: uncommitted edits do not keep a worktree, and a directory
    // git knows nothing about is removed and counted as well. The loose file and the link are not
    // counted.
    EXPECT_EQ(*call("prune_zombie_worktrees", json::object()), 3);
    EXPECT_FALSE(fs::exists(clean->work_dir));
    EXPECT_FALSE(fs::exists(dirty->work_dir));
    EXPECT_FALSE(fs::exists(dir_ / ".tavrino-worktrees" / "stray"));
    EXPECT_TRUE(fs::exists(dir_ / ".tavrino-worktrees" / "loose-file"));
    EXPECT_TRUE(fs::is_directory(dir_ / ".git"));  // the link was not followed
    // git's own records must be gone too; deleting only the folders would leave the worktrees
    // listed.
    EXPECT_EQ(text({"worktree", "list", "--porcelain"}).find(".tavrino-worktrees"),
              std::string::npos);

    EXPECT_EQ(*call("prune_zombie_worktrees", json::object()), 0);
    fs::remove_all(dir_ / ".git");
    fs::remove_all(dir_ / ".tavrino-worktrees");
    EXPECT_EQ(*call("prune_zombie_worktrees", json::object()), 0);  // no repository at all
}

TEST_F(Squad, NothingIsRemovedOrWrittenThroughLinkedHousekeepingFolders) {
    // A cloned project can carry links in place of the folders this program manages. Every
    // folder behind such a link must come out untouched, whatever is done to the project.
    repo_with_commit();
    const fs::path victim = dir_.parent_path() / (dir_.filename().string() + "-victim");
    write(victim / "keep" / "data.txt", "precious\n");
    write(victim / "exclude", "victim's own\n");
    // The worktree folder itself is now a link, so pruning and preparing must both stop with an
    // error before they touch an entry behind it or create one there.
    fs::create_directory_symlink(victim, dir_ / ".tavrino-worktrees");

    auto pruned = call("prune_zombie_worktrees", json::object());
    ASSERT_FALSE(pruned.has_value());
    EXPECT_EQ(pruned.error(), "Recusado: '.tavrino-worktrees' não é um diretório comum do workspace");
    auto task = prepare_task_worktree(locks_, dir_, "11112222", std::nullopt);
    ASSERT_FALSE(task.has_value());
    EXPECT_EQ(task.error(), "Recusado: '.tavrino-worktrees' não é um diretório comum do workspace");
    EXPECT_EQ(test::read_file(victim / "keep" / "data.txt"), "precious\n");
    EXPECT_FALSE(fs::exists(victim / "task-11112222"));

    // The local exclusion file is appended to by handle: a linked ".git/info" is not followed.
    fs::remove(dir_ / ".tavrino-worktrees");
    fs::remove_all(dir_ / ".git" / "info");
    fs::create_directory_symlink(victim, dir_ / ".git" / "info");
    update_local_exclusions(dir_);
    // The victim folder has a file called exclude for this check: a followed link would have
    // appended the entries to it.
    EXPECT_EQ(test::read_file(victim / "exclude"), "victim's own\n");
    // Nor a linked ".tavrino", nor a ".gitignore" link's target.
    fs::create_directory_symlink(victim, dir_ / ".tavrino");
    ensure_workspace_scaffold(dir_);
    // Still being a link shows that the scaffold did not replace it with a folder of its own.
    EXPECT_TRUE(fs::is_symlink(dir_ / ".tavrino"));

    // A real worktree folder whose entries are links: the links stay, their targets too.
    fs::create_directories(dir_ / ".tavrino-worktrees");
    fs::create_directory_symlink(victim / "keep", dir_ / ".tavrino-worktrees" / "task-linked");
    // The parent is a real folder this time, so the prune succeeds with 0 instead of refusing.
    EXPECT_EQ(*call("prune_zombie_worktrees", json::object()), 0);
    EXPECT_EQ(test::read_file(victim / "keep" / "data.txt"), "precious\n");
}

// ---- prune_completed_squad_branches -----------------------------------------------------

class PruneCompleted : public Squad {
  protected:
    // The base SetUp comes first because it sets dir_, and a commit must exist before a branch can
    // be made. squad-run-held is checked out in a second worktree, which keeps git from deleting
    // it, while the workspace itself stays on main.
    void SetUp() override {
        Squad::SetUp();
        repo_with_commit();
        for (const char* b :
             {"squad-run-done1", "squad-run-done2", "squad-run-live", "squad-run-held"}) {
            ok({"branch", b});
        }
        ok({"worktree", "add", "-q", (dir_ / "other").string(), "squad-run-held"});
    }
};

TEST_F(PruneCompleted, DeletesOnlyCompletedRunsBranchesAndNeverTheCheckedOutOne) {
    ok({"checkout", "-q", "squad-run-done2"});
    auto data = tmp_.path() / "db";
    auto db = db::open_database(data);
    ASSERT_TRUE(db.has_value()) << db.error();
    struct Run {
        const char* id;
        const char* branch;
        const char* status;
    };
    // One run for each case: done1 can go, done2 is checked out here, held is checked out
    // elsewhere, live has failed, and gone has no branch any more. Only done1 is deleted, hence
    // the count of 1 below.
    for (const Run& r : {Run{"squad-run-done1", "squad-run-done1", "completed"},
                         Run{"squad-run-done2", "squad-run-done2", "completed"},
                         Run{"squad-run-held", "squad-run-held", "completed"},
                         Run{"squad-run-live", "squad-run-live", "failed"},
                         Run{"squad-run-gone", "squad-run-gone", "completed"}}) {
        ASSERT_TRUE(db::create_squad_run(**db, {r.id, "b", "s", r.branch, dir_.string()}));
        ASSERT_TRUE(db::update_squad_run_status(**db, r.id, r.status, 0.0, 0));
    }
    // ctx_ only borrows the pointer; db remains the owner and has to outlive the calls below.
    ctx_.db = db->get();

    EXPECT_EQ(*call("prune_completed_squad_branches", json::object()), 1);
    EXPECT_FALSE(has_branch("squad-run-done1"));
    EXPECT_TRUE(has_branch("squad-run-done2"));  // checked out here
    EXPECT_TRUE(has_branch("squad-run-held"));   // checked out in another worktree
    EXPECT_TRUE(has_branch("squad-run-live"));
    // done2 and held are still completed and still checked out, so passing over them again gives
    // 0, not an error.
    EXPECT_EQ(*call("prune_completed_squad_branches", json::object()), 0);
}

TEST_F(PruneCompleted, AnUnreadableOrEmptyRunListDeletesNothing) {
    // Two sources for the list of completed runs: one succeeds with an empty list, the other
    // fails. Both must end in a successful 0, since without a list no branch is known to be
    // finished.
    const auto none = [] { return Result<std::vector<std::string>>(std::vector<std::string>{}); };
    const auto broken = [] { return Result<std::vector<std::string>>(fail("no such table")); };
    EXPECT_EQ(*prune_completed_squad_branches(dir_.string(), none), 0);
    EXPECT_EQ(*prune_completed_squad_branches(dir_.string(), broken), 0);
    EXPECT_EQ(*call("prune_completed_squad_branches", json::object()), 0);  // no database
    for (const char* b :
         {"squad-run-done1", "squad-run-done2", "squad-run-live", "squad-run-held"}) {
        EXPECT_TRUE(has_branch(b)) << b;
    }
}

}  // namespace
}  // namespace tavrino::git
