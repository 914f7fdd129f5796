#pragma once
// Pieces shared by the POSIX process and pseudo-terminal launchers.
#include <string>
#include <string_view>
#include <vector>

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

// After fork: the errno the child reported through the close-on-exec pipe `report_fd` when
// its exec failed (the child is then reaped), or 0 when the exec succeeded. Closes the fd.
[[nodiscard]] int exec_failure(int report_fd, int pid);

// In a child between fork and exec: marks every descriptor above standard error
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

}  // namespace tavrino::platform::posix
