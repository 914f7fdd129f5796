#pragma once
// The loopback HTTP server: the embedded interface, and the command bridge as a
// WebSocket at /bridge. Every request is checked for our Host and the launch secret.
#include <chrono>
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

class LoginTickets;

// Where the server hands each command frame: the command's name, its arguments (null
// when the frame has none) and the id of the page that sent it ("" when the page named
// none). `reply` must be called exactly once, from any thread.
using CommandReply = std::function<void(Result<json>)>;
using CommandSink = std::function<void(std::string_view cmd, const json& args,
                                       std::string_view page, CommandReply reply)>;

// Open connections at most, pages and plain requests together. A page needs one
// WebSocket and a few requests for its files; anyone on this machine can open connections
// without the secret, and each holds a descriptor the agents and the database need too.
// At the cap the server stops accepting until one closes: newcomers wait in the system's
// queue of pending connections.
inline constexpr std::size_t kMaxConnections = 64;

struct ServerOptions {
    // 0 lets the system choose a free port.
    std::uint16_t port = 0;
    // Tried first when `port` is 0; when it is taken, a free port is chosen instead.
    std::uint16_t preferred_port = 0;
    // Needed in the cookie, the Bearer header, or once in `?token=` on the first load.
    std::string secret;
    // One-time tickets traded once in `?ticket=` for the same cookie; none accepted when
    // null.
    std::shared_ptr<LoginTickets> tickets = {};
    std::span<const EmbeddedAsset> assets;
    // Called, on the server's threads, with a page's id once the last connection of that
    // page has been closed for `page_grace` and none of it came back: the page was
    // reloaded or closed. Not called at shutdown.
    std::function<void(const std::string& page)> page_gone;
    // Called, on the server's threads, whenever a connection of a page opens.
    std::function<void(const std::string& page)> page_opened;
    std::chrono::milliseconds page_grace{10000};
};

class BridgeServer {
public:
    BridgeServer(boost::asio::io_context& io, ServerOptions options, CommandSink commands,
                 EventHub& hub);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1 (`port`, else `preferred_port` or any free one) and starts
    // accepting; returns the port bound.
    [[nodiscard]] Result<std::uint16_t> listen();
    // Stops accepting. Open connections end with the io_context.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace bridge
}  // namespace tavrino
