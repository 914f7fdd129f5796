#pragma once
// The live agent processes: interactive panes in pseudo-terminals, and the tasks' current
// children, so that one set of commands can stop anything that runs for a pane, a task or
// a whole workspace.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
    void output(const std::string& id, std::string_view bytes);
    void exited(const std::string& id);
    void close();

private:
    std::mutex mutex_;
    EventHub* hub_;
};

struct PtyState {
    // Each map behind its own lock; no code path holds two of them at once.
    Guarded<std::map<std::string, std::shared_ptr<PtySession>>> sessions;
    Guarded<std::map<std::string, CancelSignal>> tasks;
    Guarded<std::map<std::string, std::uint32_t>> task_pids;
    // One lock per repository, for the git operations that must not interleave there.
    git::RepoLocks repo_locks;
    std::shared_ptr<EventOutlet> outlet;

    explicit PtyState(EventHub* hub) : outlet(std::make_shared<EventOutlet>(hub)) {}
};

// Stops everything: tasks' signals fired, their children and every pane killed. Never
// fails; a map whose lock is unusable is skipped.
void kill_all_agents(PtyState& state);

}  // namespace tavrino::agents
