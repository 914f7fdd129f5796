#pragma once
// Events pushed from the back end to every connected page.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/events.h"

namespace tavrino {

// One frame for the page: JSON text, or the binary form of a byte-stream event.
struct Frame {
    std::shared_ptr<const std::string> bytes;
    bool binary = false;
};

// What a page sees in a byte stream (a terminal's output) where frames were dropped
// because it could not keep up.
inline constexpr std::string_view kDroppedOutputMarker =
    "\r\n[saída descartada: terminal lento]\r\n";

// The binary frame of a byte-stream event: a byte with the event name's length, the name,
// two bytes (big-endian) with the id's length, the id, then the data bytes as they are.
[[nodiscard]] Frame byte_stream_frame(std::string_view event, std::string_view id,
                                      std::string_view data);
// The part of a binary frame before its data, which names its stream (event and id);
// empty for a frame too short to have one.
[[nodiscard]] std::string_view byte_stream_header(const std::string& frame);

// Anything that can carry frames to one page.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void send_frame(Frame frame) = 0;
    // Whether the page is keeping up: it has little enough still to send that more
    // terminal output is worth reading for it. Called from any thread.
    [[nodiscard]] virtual bool has_room() const { return true; }
};

class EventHub {
public:
    // Serialises `{"event":..., "payload":...}` once and queues it on every page.
    // Safe from any thread; never blocks on a slow page.
    // Payload members go out in the order they were inserted. The event comes from the
    // event table (bridge/events.h).
    void emit(const EventSpec& event, const nlohmann::ordered_json& payload);

    // Byte-stream events (terminal output) with the payload {id, data}. They travel as one
    // binary frame (byte_stream_frame); spelling the bytes out as a JSON array of numbers
    // would quadruple them. A page that falls behind may lose some of them; it then sees
    // kDroppedOutputMarker in that stream where they were.
    void emit_bytes(const ByteStreamEventSpec& event, std::string_view id, std::string_view data);

    // True when some page keeps up, or no page is there at all (output then goes nowhere,
    // as it always did). Readers of output that can wait ask this first, so that when
    // every page is behind they stop reading and their source slows down instead of our
    // memory growing.
    [[nodiscard]] bool has_room() const;
    // Waits until has_room(), for at most `limit`; returns has_room().
    bool wait_for_room(std::chrono::milliseconds limit);
    // A page got room back, or went away: wakes wait_for_room().
    void notify_room();

    void add(const std::shared_ptr<FrameSink>& sink);
    void remove(const FrameSink* sink);
    [[nodiscard]] std::size_t connected() const;

private:
    void broadcast(const Frame& frame);
    [[nodiscard]] bool has_room_locked() const;

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<std::weak_ptr<FrameSink>> sinks_;
};

}  // namespace tavrino
