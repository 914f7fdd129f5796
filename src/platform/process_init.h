#pragma once
#include <csignal>
#include <string>

namespace tavrino::platform {

// The signal, besides SIGINT and SIGTERM, that asks this program to end in an orderly way;
// 0 where there is none. On Windows it is SIGBREAK: a console program that leads a process
// group of its own (as every program this one starts, and this one when started so) gets
// its interrupt as Ctrl-Break, since Ctrl-C cannot be sent to such a group.
#ifdef _WIN32
inline constexpr int kBreakSignal = SIGBREAK;
#else
inline constexpr int kBreakSignal = 0;
#endif

// Process-wide settings made once at start: a write to a closed pipe or socket must
// come back as an error, not end the process.
void init_process();

// Sets up what keeps every process this program starts under its control, and starts
// the helpers that enforce it:
// - this process becomes a child subreaper, so that an orphan of anything we started
//   (a double fork, a daemon) is re-parented to us instead of escaping to init; a
//   background thread reaps those orphans when they end;
// - where this process's cgroup (v2) is delegated to it, each child gets a cgroup of its
//   own, so that a stop reaches everything inside at once;
// - a guard process outlives this one by a moment: when this process ends in any way
//   (SIGKILL included), it kills every process this one started.
// Call once, before any thread is started.
void start_child_supervision();

// Reads the variable and removes it from the environment, so that programs started
// later never inherit it, and overwrites it in the copy of the environment the process
// was started with, which the system may still show to other processes of the user.
// Call it before any thread or child exists: a child made earlier keeps the value, and
// another thread may be reading the environment. Empty when unset.
[[nodiscard]] std::string take_env(const char* name);

}  // namespace tavrino::platform
