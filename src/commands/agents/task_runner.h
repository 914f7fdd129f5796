#pragma once
// Agent tasks: one prompt handed to a non-interactive agent, supervised to its end. The
// runner waits for a slot, starts the agent in the task's worktree, renders its output
// for the interface and the log, meters usage, enforces the watchdog, judges the result
// with the task's test command, retries with the failure as context, hands the work to
// the merge step and announces the outcome exactly once.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.h"

namespace tavrino::agents {

// How long a task's test command may run before it counts as failed.
inline constexpr std::chrono::seconds kQualityGateTimeout{180};
// Attempts per task: the original, one retry with the failure context, two bug-fix runs.
inline constexpr int kMaxAttempts = 4;

inline constexpr const char* kTaskTimeoutVariable = "TAVRINO_TASK_TIMEOUT_SECS";

struct TaskRequest {
    std::string id;
    std::filesystem::path folder;
    // Where the agent and the test command run: the task's worktree, or the folder.
    std::filesystem::path work_dir = {};
    bool in_worktree = false;
    std::string prompt = {};
    std::string effort = {};
    std::string model = {};
    std::string provider = {};
    std::optional<std::string> test_cmd = {};
    std::optional<std::string> squad_branch = {};
    std::chrono::seconds gate_timeout = kQualityGateTimeout;
};

// Registers the task's cancellation in ctx.tasks->cancels and starts its runner as a
// background job; returns at once. Fails only when the task table is unusable or a task
// with this id is still running.
[[nodiscard]] Status start_task(AppContext& ctx, TaskRequest task);

// The failure report of a test command: its standard output followed by its standard
// error, as lines; from 41 lines on, the first 15, an omission line and the last 25.
[[nodiscard]] std::vector<std::string> quality_gate_report(std::string_view out,
                                                           std::string_view err);

// The watchdog's seconds from the variable's text: a decimal number with an optional
// leading "+"; anything else, or nothing, is 0 (no watchdog).
[[nodiscard]] std::uint64_t watchdog_seconds(const char* text);

// spawn_task {folder, prompt, effort, model, squadBranch?, testCmd?, provider?, taskId?}
Result<json> handle_spawn_task(AppContext& ctx, const Args& args);

}  // namespace tavrino::agents
