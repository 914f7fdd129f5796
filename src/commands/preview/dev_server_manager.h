#pragma once
// The one preview server of the application: at most one runs at a time, either the
// project's own development server or the built-in static server, always on 127.0.0.1.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/preview/server_runtime.h"
#include "lib/background_jobs.h"
#include "lib/guarded.h"

namespace tavrino::preview {

inline constexpr const char* kNothingToPreview =
    "Projeto sem saída estática ou script dev compatível";

// The sending side of a server's stop signal. Firing it, or dropping it, tells the
// server's background job to stop.
class StopSender {
  public:
    StopSender() = default;
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept {
        if (this != &other) {
            fire();
            source_ = std::move(other.source_);
        }
        return *this;
    }
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender() { fire(); }

    void fire() { source_.request_stop(); }
    [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

  private:
    std::stop_source source_;
};

struct ServerRecord {
    // The folder exactly as the interface sent it; compared byte for byte.
    std::string folder;
    std::uint16_t port = 0;
    StopSender stop;
};

// Ports tried in order: the preferred one (5173 when none), the usual development
// ports, then whatever the system assigns.
[[nodiscard]] std::array<std::uint16_t, 7> port_candidates(std::optional<std::uint16_t> preferred);

struct PreviewOptions {
    // Connection attempts, 100 ms apart, before a development server is given up on.
    int readiness_attempts = 100;
    unsigned static_server_threads = ServerRuntime::default_threads();
    // A static-server connection idle this long is closed.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
};

class DevServerManager {
  public:
    explicit DevServerManager(PreviewOptions options = {});
    // Stops the running server and waits for the background jobs to end it.
    ~DevServerManager();
    DevServerManager(const DevServerManager&) = delete;
    DevServerManager& operator=(const DevServerManager&) = delete;

    // The running server's port when it was started for `folder`.
    [[nodiscard]] Result<std::optional<std::uint16_t>> port_for(std::string_view folder);

    // Starts a preview of `folder` (as sent; `resolved` is where it is on disk), unless
    // one already runs for it, in which case its port comes back at once.
    [[nodiscard]] Result<std::uint16_t> start(const std::string& folder,
                                              const std::filesystem::path& resolved,
                                              std::optional<std::uint16_t> preferred_port);

    // Stops the running server when no folder is given or it belongs to `folder`. Returns
    // before the server has ended. Never fails.
    void stop(const std::optional<std::string>& folder);

  private:
    ServerRuntime& runtime();

    PreviewOptions options_;
    Guarded<std::optional<ServerRecord>> slot_;
    // Development servers' background jobs.
    BackgroundJobs jobs_;
    // Started with the first static server; most sessions never need one.
    std::mutex runtime_mutex_;
    std::unique_ptr<ServerRuntime> runtime_;
};

}  // namespace tavrino::preview
