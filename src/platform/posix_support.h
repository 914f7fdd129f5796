#pragma once
// Pieces shared by the POSIX process and pseudo-terminal launchers.
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/process.h"

namespace tavrino::platform::posix {

// The child's environment as "KEY=value" strings: ours, with the edits applied.
[[nodiscard]] std::vector<std::string> child_environment(const ProcessOptions& options);
// The child's PATH (a default when it has none).
[[nodiscard]] std::string path_of(const std::vector<std::string>& env);
// The program to exec: argv[0] as a path, or looked up in `env`'s PATH.
[[nodiscard]] Result<std::string> resolve_program(const ProcessOptions& options,
                                                  const std::vector<std::string>& env);
// Writes all of `data` to `fd`, retrying after interruptions.
[[nodiscard]] Status write_all(int fd, std::string_view data);
// Waits for `pid` to end (retrying after interruptions) and decodes how it ended.
[[nodiscard]] ExitStatus wait_for_exit(int pid);

// A pipe whose two ends are closed on exec; the system's error text when none can be made.
struct Pipe {
    Descriptor read;
    Descriptor write;
};
[[nodiscard]] Result<Pipe> open_pipe();

// How a child's standard streams and its process group are set up between its start and exec.
struct ChildStreams {
    // Become the child's standard input, output and error. A negative one fails the start.
    int in = -1;
    int out = -1;
    int err = -1;
    // True: the child leads a new session with `in` (a terminal) as its controlling
    // terminal. False: it leads a new process group in our session.
    bool terminal_session = false;
};

// Starts `options` as a child of ours, tracked as a tree (its marker, and a cgroup of its
// own where allowed), killed when we die, with `streams` as its standard streams and
// every other descriptor closed on exec. Returns once the exec has succeeded: the child's
// id, or the system's error text when the program could not be started.
[[nodiscard]] Result<int> start_child(const ProcessOptions& options, const ChildStreams& streams);


// In a child before exec: marks every descriptor above standard error
// close-on-exec, so that the program started never holds our sockets, database or other
// children's pipes (libraries do not always open theirs close-on-exec). Only calls that
// are safe after fork in a threaded process.
void close_inherited_descriptors_on_exec();

// A descriptor that becomes readable when `pid` ends (it stays readable for a child that
// ended but was not waited for), or -1 where the system has none.
[[nodiscard]] int open_pidfd(int pid);

// Parent ids of the process table, and the descendants of one process.
[[nodiscard]] std::vector<int> descendants_of(int root);
// /proc/<pid>/stat start time, to tell a process from a later one with the same id.
[[nodiscard]] unsigned long long start_time_of(int pid);

// One row of the process table.
struct ProcessEntry {
    int pid = 0;
    int ppid = 0;
    int pgid = 0;
    int sid = 0;
    char state = '?';  // 'Z' for an ended process nobody has waited for yet
    unsigned long long start_time = 0;
};
[[nodiscard]] std::optional<ProcessEntry> read_process(int pid);
[[nodiscard]] std::vector<ProcessEntry> process_table();

// Every child this program starts carries this variable, naming the tree it belongs to
// (this program's instance and the child's serial number). Descendants inherit it, also
// when they leave the process group and session and their parents die, so that a stop
// can still tell where a re-parented process came from.
inline constexpr const char* kTreeVariable = "TAVRINO_PROCESS_TREE";
// The value kTreeVariable had in the environment `pid` was started with; empty when it
// had none or it cannot be read.
[[nodiscard]] std::string tree_marker_of(int pid);

// What a child of ours needs around its fork: from before the fork until the parent
// knows its id, reaping of adopted orphans holds off (it could otherwise take the exit
// status of a child that ended at once); afterwards the child is tracked until forgotten.
class ChildStart {
public:
    enum class Kind {
        tree,    // a program we run: a tree marker and, where allowed, a cgroup of its own
        waited,  // a helper process whose status the caller collects, nothing more
    };
    explicit ChildStart(Kind kind);
    ~ChildStart();
    ChildStart(const ChildStart&) = delete;
    ChildStart& operator=(const ChildStart&) = delete;

    // Puts the tree marker into a child's environment, replacing an inherited one.
    void mark(std::vector<std::string>& env) const;
    // In the child between fork and exec: moves it into its cgroup. Async-signal-safe.
    void enter_cgroup_in_child() const;
    // In the parent after a successful fork.
    void started(int pid);

private:
    Kind kind_;
    bool registered_ = false;
    std::string marker_;
    std::string cgroup_;
    int cgroup_procs_fd_ = -1;
};

// The child has been waited for (or will never be waited for by its starter) and its
// object is gone: stop tracking it, and remove its cgroup once empty.
void forget_child(int pid);

// Collects ended children that nobody else will wait for: orphans of our descendants
// re-parented to us. Leaves alone every child whose starter waits for it, and children
// in our own process group (those of libraries that wait for their own).
void reap_adopted_orphans();

// Runs `fork_and_wait` with this program temporarily not a child subreaper, so that what
// it detaches on purpose (the desktop's opener) goes to the system, not to us.
void without_subreaper(const std::function<void()>& fork_and_wait);
// Tells the guard that the session `sid` was detached on purpose (the desktop's opener
// and what it starts are the user's): nothing in it is killed when this program ends.
void release_session(int sid);

// ---- Shared by the process-tree module and the supervision set up at start ----------

// Tells this program's tree markers from those of any other copy of it.
[[nodiscard]] const std::string& instance_id();

// Set once by start_child_supervision, before any thread exists; read-only afterwards.
struct SupervisionState {
    // The cgroup below which each child gets one of its own; empty when unavailable.
    std::string cgroup_instance;
    int guard_pid = -1;
    // Our end of the pipe the guard watches (it ends when we do); carries released sessions.
    int guard_fd = -1;
};
[[nodiscard]] SupervisionState& supervision_state();

// Which processes a kill takes: the roots and their descendants, everything in the
// groups and sessions given, everything carrying one of the markers (or any marker of
// this program), and optionally every descendant of `self`. Never `self`, the spared
// ones or ids 0 and 1.
struct TreeSelection {
    std::vector<int> roots;
    std::set<int> groups;
    std::set<int> sessions;
    std::set<std::string> markers;
    bool instance_markers = false;
    bool everything_below_self = false;
    int self = 0;
    std::set<int> spared;
    // Nothing in these sessions is taken.
    std::set<int> spared_sessions;
};
// SIGKILL to every process selected and to its group (unless that is `own_pgid`), swept
// until a sweep finds nobody new. With `kill_roots_blindly` the roots' ids and groups
// are signalled even when the roots are no longer in the process table.
void kill_selection(const TreeSelection& selection, int own_pgid, bool kill_roots_blindly);

// cgroup.kill of a cgroup directory; nothing for an empty path.
void kill_cgroup(const std::string& dir);
// Removes a cgroup directory and those below it, waiting at most `patience` for the
// processes in each to end. Errors ignored.
void remove_cgroup_tree(const std::string& dir, std::chrono::milliseconds patience);

}  // namespace tavrino::platform::posix
