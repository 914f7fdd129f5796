#pragma once
// What one page still has to be sent, and how far it may fall behind. Replies to the
// page's commands go in a lane of their own ahead of events, so a command is answered
// at once even behind a flood of terminal output. Terminal output for a page that does
// not take it is dropped past a bound (a marker shows where), and a page that lets even
// the frames that cannot be dropped pile up is let go: its memory is bounded either way.
#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bridge/event_hub.h"

namespace tavrino::bridge {

struct SendLimits {
    // Below this many bytes of events queued, the page keeps up: terminal output is read
    // for it, and output dropped earlier resumes (after the marker).
    std::size_t room = 1u << 20;
    // Byte-stream frames that would take the events queued past this are dropped.
    std::size_t drop = 2u << 20;
    // Past this many bytes in all, the page is disconnected (it reconnects afresh).
    std::size_t close = 16u << 20;
};

// Used on one connection's strand only, except has_room(), which any thread may call.
class SendQueue {
  public:
    enum class Push { queued, dropped, overflow };

    explicit SendQueue(SendLimits limits = {}) : limits_(limits) {}

    Push push_reply(Frame frame);
    Push push_event(Frame frame);

    // Frames handed in from other threads but not pushed yet count as queued, so that
    // has_room() knows of them.
    void announce(std::size_t bytes) { pending_ += bytes; }
    void arrived(std::size_t bytes) { pending_ -= bytes; }

    // The next frame to write, replies first. It still counts until written().
    [[nodiscard]] std::optional<Frame> take();
    // The frame last taken is out. True when that gave the page room again.
    bool written();

    [[nodiscard]] bool has_room() const { return event_bytes_ + pending_ < limits_.room; }
    [[nodiscard]] std::size_t queued_bytes() const { return reply_bytes_ + event_bytes_; }
    [[nodiscard]] std::size_t dropped_frames() const { return dropped_frames_; }
    void clear();

  private:
    void queue_event(Frame frame);
    void queue_markers();
    [[nodiscard]] Push outcome() const;

    SendLimits limits_;
    std::deque<Frame> replies_;
    std::deque<Frame> events_;
    // The stream headers (event and id) of byte streams with frames dropped and no marker
    // sent yet. While a stream is here, its frames keep being dropped until the page has
    // room again, so that a page hovering at the bound does not get a marker per frame.
    std::vector<std::string> gaps_;
    std::size_t reply_bytes_ = 0;
    std::atomic<std::size_t> event_bytes_ = 0;
    std::atomic<std::size_t> pending_ = 0;
    std::size_t dropped_frames_ = 0;
    // The frame taken and not yet written: its size and lane.
    std::size_t in_flight_ = 0;
    bool in_flight_reply_ = false;
};

}  // namespace tavrino::bridge
