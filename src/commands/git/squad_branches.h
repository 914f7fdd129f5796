#pragma once
// Squad runs and agent tasks in git: a branch per squad run (with the user's uncommitted
// work stashed away while it runs), a worktree per task so that agents never write into
// the same checkout, and the clean-up of what runs and tasks leave behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/git/repo_locks.h"
#include "bridge/command.h"

namespace tavrino::git {

inline constexpr std::string_view kSquadBranchPrefix = "squad-run-";
inline constexpr std::string_view kAutoStashPrefix = "tavrino-auto-stash-";
inline constexpr std::string_view kTaskBranchPrefix = "task-";
inline constexpr std::string_view kWorktreeRoot = ".tavrino-worktrees";
inline constexpr std::string_view kWorkspaceDataDir = ".tavrino";
// The committer of the first commit in a folder that had no repository: the user may
// have no git identity yet, and that commit must not fail for it.
inline constexpr std::string_view kInitialCommitName = "Tavrino";
inline constexpr std::string_view kInitialCommitEmail = "tavrino@noreply.invalid";

// Written where a workspace or worktree has no .gitignore, so that dependencies, build
// output, secrets and this product's own folders stay out of the agents' commits.
inline constexpr std::string_view kGitignoreTemplate =
    "# Dependencies\n"
    "node_modules/\n"
    ".pnpm-store/\n"
    "\n"
    "# Production builds and caches\n"
    ".next/\n"
    "dist/\n"
    "build/\n"
    "target/\n"
    ".turbo/\n"
    ".cache/\n"
    "out/\n"
    "\n"
    "# Environment and secrets\n"
    ".env.local\n"
    ".env.*.local\n"
    "*.pem\n"
    "*.key\n"
    "\n"
    "# Logs, backups, tavrino and worktrees\n"
    "*.log\n"
    ".tavrino/\n"
    ".tavrino-worktrees/\n"
    ".tavrino-backup/\n"
    "\n"
    "# OS files\n"
    ".DS_Store\n"
    "Thumbs.db\n";

// Kept in the repository's own exclusion file (never committed), so that git status in
// the workspace does not list the worktrees, the quarantine or heavy build folders even
// when the project's .gitignore does not mention them.
inline constexpr std::string_view kLocalExclusions[] = {".tavrino-worktrees",
                                                        ".tavrino-backup",
                                                        "node_modules",
                                                        ".next",
                                                        "dist",
                                                        "target",
                                                        ".turbo",
                                                        "build"};

// "tavrino-auto-stash-" + the run id without any leading "squad-run-".
[[nodiscard]] std::string auto_stash_message(std::string_view run_id);

// The first eight characters of a task id, which name its branch and its commits.
[[nodiscard]] std::string task_short_id(std::string_view task_id);
// "task-" + the short id.
[[nodiscard]] std::string task_branch_name(std::string_view task_id);

// Creates `.tavrino` in `dir` and writes the ignore template to `.gitignore` when there is
// none. Never fails: a workspace without them still works.
void ensure_workspace_scaffold(const std::filesystem::path& dir);

// Appends the missing entries of kLocalExclusions to `.git/info/exclude` of `folder`,
// each once. Failures are ignored.
void update_local_exclusions(const std::filesystem::path& folder);

struct TaskWorkdir {
    // The given id, or a fresh UUID when the given one was blank.
    std::string task_id;
    // Where the agent runs: the new worktree, or the workspace itself when it is not a
    // repository with a commit.
    std::filesystem::path work_dir;
    // The task's branch when a worktree was made.
    std::optional<std::string> task_branch;
};

// The working directory of one agent task. `folder` has passed the workspace check.
// The worktree is made under the repository's lock from `locks`.
[[nodiscard]] Result<TaskWorkdir> prepare_task_worktree(
    RepoLocks& locks, const std::filesystem::path& folder, std::string_view task_id,
    std::optional<std::string_view> squad_branch);

// The operations behind the commands. `folder` is the argument as sent; it passes the
// workspace check here.
[[nodiscard]] Result<std::string> init_squad_branch(std::string_view folder,
                                                    std::string_view run_id);
[[nodiscard]] Result<bool> restore_squad_stash(std::string_view folder, std::string_view run_id);
[[nodiscard]] Status rollback_squad_run(std::string_view folder, std::string_view branch_name);
// `completed_branches` reads the branch names of completed runs. When it fails nothing is
// deleted: a squad branch whose run is not known to be completed may hold unmerged work.
[[nodiscard]] Result<std::int64_t> prune_completed_squad_branches(
    std::string_view folder,
    const std::function<Result<std::vector<std::string>>()>& completed_branches);
[[nodiscard]] Result<std::int64_t> prune_zombie_worktrees(std::string_view folder);

Result<json> handle_init_squad_branch(AppContext& ctx, const Args& args);
Result<json> handle_restore_squad_stash(AppContext& ctx, const Args& args);
Result<json> handle_rollback_squad_run(AppContext& ctx, const Args& args);
Result<json> handle_prune_completed_squad_branches(AppContext& ctx, const Args& args);
Result<json> handle_prune_zombie_worktrees(AppContext& ctx, const Args& args);

}  // namespace tavrino::git
