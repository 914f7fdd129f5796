#pragma once
// The running tasks: how to cancel each, the process id of its current agent child, the
// slots that bound how many run at once, and their background jobs.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "lib/background_jobs.h"
#include "lib/guarded.h"

namespace tavrino::agents {

// Fires a running task's cancellation; set by the task runner.
using CancelSignal = std::function<void()>;

// At most this many tasks have an agent process at a time; the rest wait their turn.
inline constexpr int kTaskSlots = 4;

struct TaskRegistry {
    // Each map behind its own lock; no code path holds two of them at once.
    Guarded<std::map<std::string, CancelSignal>> cancels;
    Guarded<std::map<std::string, std::uint32_t>> pids;
    Slots slots{kTaskSlots};
    // Shutdown waits for them, because they use the database and the event hub, which
    // must outlive every job.
    BackgroundJobs jobs;
};

}  // namespace tavrino::agents
