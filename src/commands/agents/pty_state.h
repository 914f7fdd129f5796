#pragma once
// The live agent processes: interactive panes in pseudo-terminals, and the tasks' current
// children, so that one set of commands can stop anything that runs for a pane, a task or
// a whole workspace.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "commands/git/repo_locks.h"
#include "lib/guarded.h"
#include "platform/pty.h"

namespace tavrino {
class EventHub;
}

namespace tavrino::agents {

struct PtySession {
    std::filesystem::path folder;
    // Writes run outside the sessions lock; a Ctrl-C only tries this lock, so an
    // interrupt still gets through while another write is stuck.
    std::shared_ptr<std::timed_mutex> writer = std::make_shared<std::timed_mutex>();
    std::shared_ptr<platform::PtyProcess> process;
};

// Fires a running task's cancellation; set by the task runner.
using CancelSignal = std::function<void()>;

// Where reader threads send their events. Cleared at shutdown, so a reader that ends
// after the hub is gone sends nothing.
class EventOutlet {
public:
    explicit EventOutlet(EventHub* hub) : hub_(hub) {}
    // Waits while every page is behind (see EventHub::has_room), so that the reader stops
    // reading and the agent's writes wait in the terminal instead of in our memory.
    void output(const std::string& id, std::string_view bytes);
    void exited(const std::string& id);
    // Runs `step` unless the outlet is closed, and holds close() off meanwhile: the
    // application's state, which a reader touches when its pane ends, is gone after close.
    void while_open(const std::function<void()>& step);
    // After this returns no reader is inside the hub or runs a step, and none will.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    EventHub* hub_;
    // Readers waiting for room in the hub, outside the lock; close() waits for them.
    int waiting_ = 0;
    // Set before close() takes the lock, so that readers waiting for room let go.
    std::atomic<bool> closing_ = false;
};

// At most this many tasks have an agent process at a time; the rest wait their turn.
inline constexpr int kTaskSlots = 4;

// A counting semaphore whose wait gives up when the task is cancelled.
class TaskSlots {
public:
    explicit TaskSlots(int permits) : free_(permits) {}
    // True with a permit; false when `stop` was requested first.
    [[nodiscard]] bool acquire(std::stop_token stop);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int free_;
};

// The background jobs of running tasks. Shutdown waits for them, because they use the
// database and the event hub, which must outlive every job.
class TaskJobs {
public:
    void start(std::function<void()> job);
    // Waits for every job started so far.
    void join_all();
    ~TaskJobs() { join_all(); }

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

struct PtyState {
    // Each map behind its own lock; no code path holds two of them at once.
    Guarded<std::map<std::string, std::shared_ptr<PtySession>>> sessions;
    Guarded<std::map<std::string, CancelSignal>> tasks;
    Guarded<std::map<std::string, std::uint32_t>> task_pids;
    // One lock per repository, for the git operations that must not interleave there.
    git::RepoLocks repo_locks;
    TaskSlots task_slots{kTaskSlots};
    TaskJobs task_jobs;
    std::shared_ptr<EventOutlet> outlet;

    explicit PtyState(EventHub* hub) : outlet(std::make_shared<EventOutlet>(hub)) {}
};

// Stops everything: tasks' signals fired, their children and every pane killed. Never
// fails; a map whose lock is unusable is skipped.
void kill_all_agents(PtyState& state);

}  // namespace tavrino::agents
