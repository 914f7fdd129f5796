#pragma once
// Events pushed from the back end to every connected page.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrino {

// Anything that can carry a text frame to one page.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void send_frame(std::shared_ptr<const std::string> frame) = 0;
};

class EventHub {
public:
    // Serialises `{"event":..., "payload":...}` once and queues it on every page.
    // Safe from any thread; never blocks on a slow page.
    void emit(std::string_view event, const nlohmann::json& payload);

    void add(const std::shared_ptr<FrameSink>& sink);
    void remove(const FrameSink* sink);
    [[nodiscard]] std::size_t connected() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<FrameSink>> sinks_;
};

}  // namespace tavrino
