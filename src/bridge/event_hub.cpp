#include "bridge/event_hub.h"

#include <algorithm>

namespace tavrino {

void EventHub::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    nlohmann::ordered_json frame = {{"event", event}, {"payload", payload}};
    broadcast({std::make_shared<const std::string>(
                   frame.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)),
               false});
}

void EventHub::emit_bytes(std::string_view event, std::string_view id, std::string_view data) {
    auto bytes = std::make_shared<std::string>();
    const std::size_t name_length = std::min<std::size_t>(event.size(), 255);
    const std::size_t id_length = std::min<std::size_t>(id.size(), 65535);
    bytes->reserve(3 + name_length + id_length + data.size());
    bytes->push_back(static_cast<char>(name_length));
    bytes->append(event.substr(0, name_length));
    bytes->push_back(static_cast<char>(id_length >> 8));
    bytes->push_back(static_cast<char>(id_length & 0xff));
    bytes->append(id.substr(0, id_length));
    bytes->append(data);
    broadcast({std::move(bytes), true});
}

void EventHub::broadcast(const Frame& frame) {
    std::vector<std::shared_ptr<FrameSink>> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : sinks_) {
            if (auto sink = weak.lock()) live.push_back(std::move(sink));
        }
    }
    for (const auto& sink : live) sink->send_frame(frame);
}

void EventHub::add(const std::shared_ptr<FrameSink>& sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sinks_, [](const auto& weak) { return weak.expired(); });
    sinks_.push_back(sink);
}

void EventHub::remove(const FrameSink* sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sinks_, [sink](const auto& weak) {
        auto live = weak.lock();
        return !live || live.get() == sink;
    });
}

std::size_t EventHub::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(sinks_.begin(), sinks_.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace tavrino
