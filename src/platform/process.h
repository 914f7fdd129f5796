#pragma once
// Starting outside programs (git, the agent CLI, gh, npm, test commands, ...). Always an
// explicit argument vector, never a shell. Every child gets a process group of its own,
// so that stopping it reaches everything it started, and dies with this process.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/descriptor.h"

namespace tavrino::platform {

enum class StdinMode {
    null,  // the null device: a child that asks for input gets end of file
    pipe,  // a pipe the caller writes to (Process::write_stdin)
};

struct ProcessOptions {
    // argv[0] is the program: a path, or a name looked up in the child's own PATH.
    std::vector<std::string> argv = {};
    // Working directory; the current one when empty.
    std::filesystem::path cwd = {};
    // Environment edits on top of this process's environment: set, then remove.
    std::map<std::string, std::string> set_env = {};
    std::vector<std::string> remove_env = {};
    StdinMode stdin_mode = StdinMode::null;
};

struct ExitStatus {
    // Exit code when the child exited; -1 when a signal ended it.
    int code = -1;
    // The signal that ended it, 0 when it exited.
    int signal = 0;
    [[nodiscard]] bool success() const { return signal == 0 && code == 0; }
};

enum class Stream { out, err };

// A running child. Destroying it without waiting kills its tree and reaps it.
class Process {
public:
    // Fails with the system's error text when the program cannot be started (not found,
    // not executable, bad working directory).
    [[nodiscard]] static Result<Process> start(const ProcessOptions& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] int pid() const { return pid_; }

    // Reads up to `max_bytes` from a stream; empty at end of file. Blocks.
    [[nodiscard]] Result<std::string> read_some(Stream stream, std::size_t max_bytes);
    // Reads up to `max_bytes` from a stream, waiting at most `timeout` for them: nothing
    // when none came in that time, empty at end of file. A reader that must be able to give
    // up on a pipe a leftover grandchild keeps open waits only when the pipe is empty, not
    // before every read.
    [[nodiscard]] Result<std::optional<std::string>> read_within(Stream stream, std::size_t max_bytes,
                                                                 std::chrono::milliseconds timeout);
    // The raw descriptor of an output stream, for callers that poll or wrap it. It stays
    // owned by the Process.
    [[nodiscard]] int fd(Stream stream) const { return (stream == Stream::out ? out_fd_ : err_fd_).get(); }

    [[nodiscard]] Status write_stdin(std::string_view data);
    void close_stdin();

    // Waits for the exit. Reaps the child exactly once; later calls return the same status.
    ExitStatus wait();
    // Waits until `deadline`; nothing when the child is still running then.
    std::optional<ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);

    // SIGKILL to the child's group and to every descendant found, waited for.
    void kill_tree();
    // A polite request to stop (SIGINT to the child).
    void interrupt();

private:
    friend Result<struct Output> capture(const ProcessOptions&, const struct CaptureControl&,
                                         std::optional<std::string>);
    Process() = default;

    int pid_ = -1;
    Descriptor pidfd_;
    Descriptor in_fd_;
    Descriptor out_fd_;
    Descriptor err_fd_;
    std::optional<ExitStatus> status_;
};

// What a finished run printed and how it ended. Text is UTF-8 with invalid bytes replaced.
struct Output {
    ExitStatus status;
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;
    bool stopped = false;
    // Started and exited 0.
    [[nodiscard]] bool succeeded() const { return !timed_out && !stopped && status.success(); }
};

// Runs to completion, capturing both streams in full. With a deadline, a child still
// running then has its tree killed and the output says timed_out. `input`, when given,
// is written to standard input (which must then be StdinMode::pipe) and closed.
[[nodiscard]] Result<Output> run_captured(
    const ProcessOptions& options,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    std::optional<std::string> input = std::nullopt);

// What else may end a captured run early, and who wants to know the child's id.
struct CaptureControl {
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
    // A stop request kills the child's tree; the output then says stopped.
    std::stop_token stop = {};
    // Called once with the process id as soon as the child runs.
    std::function<void(int pid)> started = {};
};
[[nodiscard]] Result<Output> run_captured(const ProcessOptions& options,
                                          const CaptureControl& control);

// Kills the process tree rooted at `pid`: its process group and session, every
// descendant, and every process that came from it but left it (re-parented after its
// parent ended, in a session of its own): such a process still carries the tree's
// marker, and sits in the tree's cgroup where the system lets us have one. Swept until
// nothing new turns up, so a child forked during the kill goes too. Never for ids 0 and
// 1 or this process; errors ignored.
void kill_process_tree(int pid);
// The same for several trees at once.
void kill_process_trees(std::span<const int> pids);
// For the end of the program: kills everything this program started that still runs,
// at any depth, whatever tree or session it moved to.
void kill_everything_started();
// SIGINT to `pid`; errors ignored.
void interrupt_process(int pid);

// The program's full path as `argv[0]` would be found through `path_value` (a PATH
// list), or nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_program(const std::string& name,
                                                                const std::string& path_value);

}  // namespace tavrino::platform
