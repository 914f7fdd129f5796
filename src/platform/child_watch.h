#pragma once
// Watching a long-lived child, such as a development server, while it runs.
//
// The exit status is deliberately not collected here: as long as an ended child has not
// been waited for, its process id and process group stay reserved, so its tree can still
// be killed without any risk of hitting an unrelated process that reused the id.
#include <stop_token>

#include "platform/process.h"

namespace tavrino::platform {

// Whether the child has ended. Leaves the status for Process::wait to collect.
[[nodiscard]] bool child_has_ended(const Process& process);

// Reads and drops whatever the child has written to its output pipes so far, without
// blocking, so that a chatty child never stalls on a full pipe nobody reads.
void discard_pending_output(Process& process);

enum class WatchEnd { child_ended, stop_requested };

// Blocks until the child ends or `stop` is requested, dropping its output meanwhile.
// Leaves the exit status uncollected.
[[nodiscard]] WatchEnd watch_child(Process& process, std::stop_token stop);

}  // namespace tavrino::platform
