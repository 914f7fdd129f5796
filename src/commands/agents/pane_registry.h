#pragma once
// The interactive panes: each pane's agent in its pseudo-terminal, and the outlet their
// reader threads send output through.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/guarded.h"
#include "platform/pty.h"

namespace tavrino {
class EventHub;
}

namespace tavrino::agents {

struct PtySession {
    std::filesystem::path folder;
    // The page that started it ("" when the caller named none); it ends with that page.
    std::string page;
    // Writes run outside the sessions lock; a Ctrl-C only tries this lock, so an
    // interrupt still gets through while another write is stuck.
    std::shared_ptr<std::timed_mutex> writer = std::make_shared<std::timed_mutex>();
    std::shared_ptr<platform::PtyProcess> process;
};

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

// Pages that have gone, newest last; a start that a gone page asked for and that finished
// after its panes were ended must not outlive it. A page that comes back after all (it
// was away longer than its grace) may start panes again. Only touched with `sessions`
// locked.
struct GonePages {
    static constexpr std::size_t kRemembered = 256;
    std::deque<std::string> pages;
    [[nodiscard]] bool contains(const std::string& page) const;
    void add(std::string page);
    void remove(const std::string& page);
};

struct PaneRegistry {
    Guarded<std::map<std::string, std::shared_ptr<PtySession>>> sessions;
    GonePages gone;
    std::shared_ptr<EventOutlet> outlet;

    explicit PaneRegistry(EventHub* hub) : outlet(std::make_shared<EventOutlet>(hub)) {}
};

}  // namespace tavrino::agents
