#pragma once
// Bringing a finished task's work home: commit it in the task's worktree, merge the task
// branch into the target branch under the repository lock, let an agent resolve
// conflicts (checked for syntactic integrity before anything is committed), and either
// remove the worktree or keep the unmerged work committed on its branch. Nothing here
// ever throws work away: a failed merge is aborted cleanly, files moved aside come back,
// and a worktree is only removed once its work is committed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "commands/git/repo_locks.h"

namespace tavrino::git {

struct MergeContext {
    std::string task_id;
    // The role recorded for the agent; "agent" when blank.
    std::string role;
    // The task's worktree, when it ran in one.
    std::optional<std::filesystem::path> worktree;
    // The workspace (the main working tree).
    std::filesystem::path folder;
    std::optional<std::string> squad_branch;
    // Whether the task itself succeeded (after its quality gate).
    bool success = false;
    std::stop_token cancel;
    // The workspace's entry of the repository lock table.
    RepoLock& lock;
    // The conflict resolver's command line; the prompt (the instructions and the
    // conflicted file) goes after it as one more argument. Empty: conflicts are not
    // handed to an agent.
    std::vector<std::string> resolver = {};
};

// Where the integration reports to. `output` gets each line of the task's output (the
// caller persists it in the task's log and emits it as task-output); `merge_conflict`
// gets the payload of the merge-conflict event. Either may be empty.
struct MergeReporter {
    std::function<void(std::string_view)> output;
    std::function<void(std::string_view)> merge_conflict;
};

// The task's success flag after integration: for a task with a worktree, true only when
// the task succeeded and its work is now in the target branch; for one without, the
// task's own success (false when it was cancelled). Every failure is reported through
// `reporter`; nothing is thrown and the repository lock is always released.
[[nodiscard]] bool integrate_task_work(const MergeContext& context, const MergeReporter& reporter);

// How long the agent may take to resolve one conflicted file.
inline constexpr std::chrono::seconds kConflictResolutionTimeout{60};

// The agent's answer without the Markdown fence a model tends to wrap it in: everything
// up to the end of the first fence's line goes, and the rest is cut at its last fence.
[[nodiscard]] std::string strip_code_fence(std::string_view answer);

// The names as a bracketed list of double-quoted, escaped strings: ["a.json", "b.ts"].
[[nodiscard]] std::string quoted_list(const std::vector<std::string>& names);

}  // namespace tavrino::git
