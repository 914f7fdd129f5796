#pragma once
// A plain client of the bridge for tests: raw HTTP requests with chosen headers, and a
// WebSocket that sends command frames and reads replies and events.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavrino::test {

using Headers = std::map<std::string, std::string>;

struct HttpReply {
    int status = 0;
    Headers headers;  // lower-case names
    std::string body;
};

// One request on a fresh connection. A "Host" entry in `headers` replaces the default.
HttpReply http_get(std::uint16_t port, const std::string& target, const Headers& headers = {});

class WsClient {
public:
    // Connects and upgrades; on refusal `status()` holds the HTTP status of the answer.
    WsClient(std::uint16_t port, const Headers& headers, const std::string& target = "/bridge");
    ~WsClient();

    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] int status() const { return status_; }

    void send(const nlohmann::json& frame);
    void send_text(const std::string& text);
    // The next frame, or nothing when none arrives in time.
    std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next text frame as sent, for checks on the JSON text itself; nothing when none
    // arrives in time or the next frame is binary.
    std::optional<std::string> receive_text(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends one command and waits for the reply with its id, skipping events.
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args, int id = 1);
    // The next frame's bytes as sent and whether it was binary, without decoding it.
    std::optional<std::pair<std::string, bool>> read_frame(std::chrono::milliseconds timeout);

    struct Impl;

private:

    std::unique_ptr<Impl> impl_;
    bool connected_ = false;
    bool broken_ = false;
    int status_ = 0;
};

// A binary event frame as {"event", "payload": {"id", "data"}}, data as raw bytes.
nlohmann::json decode_binary_event(const std::string& bytes);

// Headers that pass every check of a server on `port` holding `secret`.
Headers valid_headers(std::uint16_t port, const std::string& secret);

}  // namespace tavrino::test
