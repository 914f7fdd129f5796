#pragma once
// The preview's built-in HTTP/1.1 server for folders that already hold a built site: one
// request per connection, addressed to our own host, GET and HEAD only, files below one
// root and nothing hidden or secret.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>

#include "commands/preview/server_runtime.h"
#include "lib/result.h"

namespace tavrino::preview {

inline constexpr const char* kStaticBindFailed =
    "Não foi possível vincular porta para o servidor de preview";

struct StaticServerOptions {
    // The folder served, canonical.
    std::filesystem::path root;
    // Ports tried in order on 127.0.0.1; 0 lets the system choose.
    std::span<const std::uint16_t> candidates;
    // A connection that neither sends its request nor takes the answer for this long is
    // closed, so idle clients cannot pile up open sockets.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
};

// Listens on the first candidate port that binds and accepts connections on `runtime`
// until `stop` is requested; connections being served then finish on their own. Returns
// the port.
[[nodiscard]] Result<std::uint16_t> start_static_server(ServerRuntime& runtime,
                                                        const StaticServerOptions& options,
                                                        std::stop_token stop);

}  // namespace tavrino::preview
