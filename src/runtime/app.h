#pragma once
// The running application: managed state, the setup step, the bridge server, the
// runtime threads, and the clean-up that runs when the window goes away.
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge/assets.h"
#include "bridge/command.h"
#include "commands/agents/launch_settings.h"

namespace tavrino {

namespace db {
struct DbState;
}
namespace bridge {
class LoginTickets;
}

struct AppConfig {
    std::filesystem::path data_dir;
    std::uint16_t port = 0;  // 0: any free port
    // With `port` 0: the port of the last start is tried first and the port bound is kept
    // in the data folder. The page's local storage (project tabs, preferences, squads)
    // belongs to its origin, port included, so a new port at every start would lose it.
    bool remember_port = false;
    std::string secret;
    // The one-time tickets the bridge also lets a browser in with; none when null.
    std::shared_ptr<bridge::LoginTickets> tickets = {};
    std::span<const bridge::EmbeddedAsset> assets;
    // Rows served after the built-in command table: the window shell's plug-in commands,
    // or a test's own rows.
    std::span<const CommandSpec> extra_commands;
    // The agents' part of the runtime configuration; the launch settings start from it.
    agents::LaunchKnobs launch = {};
    // How long a page that lost its connection has to come back before its panes end.
    // Long enough for a reconnection; a reload is a new page and never comes back.
    std::chrono::milliseconds page_grace{10000};
};

// What the setup step leaves behind: the database and every workspace it knows.
struct SetupOutcome {
    std::unique_ptr<db::DbState> db;
    std::vector<std::string> known_folders;
};

inline constexpr const char* kDatabaseInitError = "Falha ao inicializar o banco de dados: ";

// Opens and repairs the database and restores `launch` from it; fails with
// kDatabaseInitError + the cause.
[[nodiscard]] Result<SetupOutcome> run_setup(const std::filesystem::path& data_dir,
                                             agents::LaunchSettings& launch);

class Application {
public:
    // Runs the setup step, then starts the runtime and the bridge server.
    [[nodiscard]] static Result<std::unique_ptr<Application>> start(AppConfig config);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] const std::vector<std::string>& known_folders() const;
    [[nodiscard]] EventHub& events();
    [[nodiscard]] db::DbState& database();

    // Stops what the application started on the user's behalf. Never fails; safe to
    // call more than once.
    void on_window_destroyed();

    // Clean-up, then the server and the runtime stop. Idempotent.
    void shutdown();

    struct Impl;

private:
    explicit Application(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The program: flags, browser mode, signals. Returns the exit status.
int run(int argc, char** argv, std::span<const bridge::EmbeddedAsset> assets);

}  // namespace tavrino
