#pragma once
// Events pushed from the back end to every connected page.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrino {

// One frame for the page: JSON text, or the binary form of a byte-stream event.
struct Frame {
    std::shared_ptr<const std::string> bytes;
    bool binary = false;
};

// Anything that can carry frames to one page.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void send_frame(Frame frame) = 0;
};

class EventHub {
public:
    // Serialises `{"event":..., "payload":...}` once and queues it on every page.
    // Safe from any thread; never blocks on a slow page.
    // Payload members go out in the order they were inserted.
    void emit(std::string_view event, const nlohmann::ordered_json& payload);

    // Byte-stream events (terminal output) with the payload {id, data}. They travel as one
    // binary frame: a byte with the event name's length, the name, two bytes (big-endian)
    // with the id's length, the id, then the data bytes as they are. Spelling the bytes
    // out as a JSON array of numbers would quadruple them.
    void emit_bytes(std::string_view event, std::string_view id, std::string_view data);

    void add(const std::shared_ptr<FrameSink>& sink);
    void remove(const FrameSink* sink);
    [[nodiscard]] std::size_t connected() const;

private:
    void broadcast(const Frame& frame);

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<FrameSink>> sinks_;
};

}  // namespace tavrino
