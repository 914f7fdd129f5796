/*
 * Turns events into frames and hands each one to every connected sink as shared bytes, so an event
 * is serialised once however many pages listen. The hub holds its sinks weakly: one that has gone
 * is skipped when sending and pruned at the next add or remove. One mutex guards the list, and a
 * condition variable lets readers of output sleep until a page has room.
 */
#include "bridge/event_hub.h"

#include <algorithm>

namespace tavrino {

Frame byte_stream_frame(std::string_view event, std::string_view id, std::string_view data) {
    auto bytes = std::make_shared<std::string>();
    // The length prefixes have one and two bytes, so longer names and ids are cut to keep prefix
    // and text in agreement.
    const std::size_t name_length = std::min<std::size_t>(event.size(), 255);
    const std::size_t id_length = std::min<std::size_t>(id.size(), 65535);
    bytes->reserve(3 + name_length + id_length + data.size());
    bytes->push_back(static_cast<char>(name_length));
    bytes->append(event.substr(0, name_length));
    // High byte first: an id of 300 bytes is written as 1 and 44, read back as 1 * 256 + 44.
    bytes->push_back(static_cast<char>(id_length >> 8));
    bytes->push_back(static_cast<char>(id_length & 0xff));
    bytes->append(id.substr(0, id_length));
    bytes->append(data);
    return {std::move(bytes), true};
}

std::string_view byte_stream_header(const std::string& frame) {
    if (frame.empty()) return {};
    // Through unsigned char, a length above 127 cannot turn negative. For "pty-output" with id
    // "t1", at is 11 and end is 15, where the data starts.
    const std::size_t at = 1 + static_cast<unsigned char>(frame[0]);
    if (frame.size() < at + 2) return {};
    const std::size_t id_length =
        (static_cast<std::size_t>(static_cast<unsigned char>(frame[at])) << 8) |
        static_cast<unsigned char>(frame[at + 1]);
    const std::size_t end = at + 2 + id_length;
    if (frame.size() < end) return {};
    return std::string_view(frame).substr(0, end);
}

void EventHub::emit(const EventSpec& event, const nlohmann::ordered_json& payload) {
    nlohmann::ordered_json frame = {{"event", event.name}, {"payload", payload}};
    // The default handler throws on text that is not valid UTF-8; replace substitutes U+FFFD and
    // the event still goes out.
    broadcast({std::make_shared<const std::string>(
                   frame.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)),
               false});
}

void EventHub::emit_bytes(const ByteStreamEventSpec& event, std::string_view id,
                          std::string_view data) {
    broadcast(byte_stream_frame(event.name, id, data));
}

void EventHub::broadcast(const Frame& frame) {
    // Strong references are collected under the lock and used after it is released, so send_frame
    // may call back into the hub without deadlocking.
    std::vector<std::shared_ptr<FrameSink>> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : sinks_) {
            if (auto sink = weak.lock()) live.push_back(std::move(sink));
        }
    }
    for (const auto& sink : live) sink->send_frame(frame);
}

// The caller holds mutex_, so a sink's has_room() must not call the hub.
bool EventHub::has_room_locked() const {
    bool anyone = false;
    for (const auto& weak : sinks_) {
        auto sink = weak.lock();
        if (!sink) continue;
        if (sink->has_room()) return true;
        anyone = true;
    }
    return !anyone;
}

bool EventHub::has_room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return has_room_locked();
}

bool EventHub::wait_for_room(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return room_.wait_for(lock, limit, [this] { return has_room_locked(); });
}

void EventHub::notify_room() {
    // Taking the lock orders this after a waiter's check, so the wake-up is not lost.
    { std::lock_guard<std::mutex> lock(mutex_); }
    room_.notify_all();
}

void EventHub::add(const std::shared_ptr<FrameSink>& sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sinks_, [](const auto& weak) { return weak.expired(); });
    sinks_.push_back(sink);
}

void EventHub::remove(const FrameSink* sink) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(sinks_, [sink](const auto& weak) {
            auto live = weak.lock();
            return !live || live.get() == sink;
        });
    }
    // With the last page gone has_room_locked() turns true, so waiters must check again.
    room_.notify_all();
}

std::size_t EventHub::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(sinks_.begin(), sinks_.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace tavrino
