#pragma once
// The loopback HTTP server: the embedded interface, and the command bridge as a
// WebSocket at /bridge. Every request is checked for our Host and the launch secret.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "bridge/assets.h"
#include "lib/json_text.h"
#include "lib/result.h"

namespace tavrino {

class EventHub;

namespace bridge {

// Where the server hands each command frame: the command's name and its arguments (null
// when the frame has none). `reply` must be called exactly once, from any thread.
using CommandReply = std::function<void(Result<json>)>;
using CommandSink = std::function<void(std::string_view cmd, const json& args, CommandReply reply)>;

// Open connections at most, pages and plain requests together. A page needs one
// WebSocket and a few requests for its files; anyone on this machine can open connections
// without the secret, and each holds a descriptor the agents and the database need too.
// At the cap the server stops accepting until one closes: newcomers wait in the system's
// queue of pending connections.
inline constexpr std::size_t kMaxConnections = 64;

struct ServerOptions {
    // 0 lets the system choose a free port.
    std::uint16_t port = 0;
    // Needed in the cookie, the Bearer header, or once in `?token=` on the first load.
    std::string secret;
    std::span<const EmbeddedAsset> assets;
};

class BridgeServer {
public:
    BridgeServer(boost::asio::io_context& io, ServerOptions options, CommandSink commands,
                 EventHub& hub);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1 and starts accepting; returns the port bound.
    [[nodiscard]] Result<std::uint16_t> listen();
    // Stops accepting. Open connections end with the io_context.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace bridge
}  // namespace tavrino
