#pragma once
// The launch settings: what every agent start reads besides its own request. Three are
// the user's to change while the program runs (permission mode, effort, agent modes) and
// are kept in app_settings; the rest are fixed at start-up from the environment. One
// instance lives in the application context; the commands that read and set them are
// here too.
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "bridge/command.h"
#include "commands/agents/agent_options.h"

namespace tavrino::db {
class Connection;
}

namespace tavrino::agents {

inline constexpr const char* kInvalidPermissionMode =
    "Modo de permissão inválido. Valores aceitos: manual, auto, prompt, dontAsk, plan, "
    "bypassPermissions, acceptEdits";
inline constexpr const char* kInvalidEffort =
    "Nível de esforço inválido. Valores aceitos: low, medium, high, xhigh, max";

// ---- What the environment says ----------------------------------------------------------

inline constexpr const char* kPermissionModeVariable = "TAVRINO_PERMISSION_MODE";
inline constexpr const char* kEffortVariable = "TAVRINO_EFFORT";
// The runner of the mock provider, for tests of the task machinery.
inline constexpr const char* kMockRunnerVariable = "TAVRINO_MOCK_RUNNER";
// Test mode: only then may a provider text name its own mock runner ("mock:<runner>").
inline constexpr const char* kMockModeVariable = "TAVRINO_MOCK_MODE";

// The agents' part of the runtime configuration: the environment's values as read once
// at start-up, before any validation (the settings below decide what they are worth).
struct LaunchKnobs {
    // kPermissionModeVariable and kEffortVariable: the starting values when, trimmed,
    // they are valid (the effort exactly, without changing its letter case). Absent when
    // unset or not valid UTF-8.
    std::optional<std::string> permission_mode;
    std::optional<std::string> effort;
    // kMockRunnerVariable, as set (even empty).
    std::optional<std::string> mock_runner;
    // kMockModeVariable is set at all: tests of the task machinery, with short pauses and
    // mock runners named by the provider text.
    bool mock_mode = false;
    // The task watchdog in seconds (the task runner's time-limit variable); 0 is none.
    std::uint64_t task_timeout_secs = 0;
};

// ---- The settings -------------------------------------------------------------------

struct AgentModes {
    bool caveman = false;
    bool ponytail = false;
    // Only stored and reported: the interface decides what to do with it.
    bool auto_graphify = false;
    friend bool operator==(const AgentModes&, const AgentModes&) = default;
};

[[nodiscard]] json agent_modes_json(const AgentModes& modes);

// The three settings every agent start reads, and the fixed knobs. Each setting has its
// own reader-writer lock, held only to copy a value in or out, so that reading a setting
// never waits for a process start or a database write. Setters validate, assign, release
// the lock and only then mirror the value into app_settings when given the database
// (errors ignored: the value in memory is the one that counts while the process runs).
class LaunchSettings {
public:
    // Starts from the knobs' permission mode and effort when valid, else the defaults,
    // with every agent mode off.
    explicit LaunchSettings(LaunchKnobs knobs = {});

    [[nodiscard]] std::string permission_mode() const;
    [[nodiscard]] std::string effort() const;
    [[nodiscard]] AgentModes agent_modes() const;
    [[nodiscard]] const LaunchKnobs& knobs() const { return knobs_; }

    // Trimmed, then one of kPermissionModes exactly; returns the stored mode.
    Result<std::string> set_permission_mode(std::string_view mode, db::DbState* persist_to);
    // Trimmed and lower-cased, then one of kEffortLevels; returns the stored level.
    Result<std::string> set_effort(std::string_view effort, db::DbState* persist_to);
    // An absent auto_graphify keeps the current flag; returns the resulting flags.
    AgentModes set_agent_modes(bool caveman, bool ponytail, std::optional<bool> auto_graphify,
                               db::DbState* persist_to);

    LaunchSettings(const LaunchSettings&) = delete;
    LaunchSettings& operator=(const LaunchSettings&) = delete;

private:
    const LaunchKnobs knobs_;
    mutable std::shared_mutex permission_mode_lock_;
    std::string permission_mode_;
    mutable std::shared_mutex effort_lock_;
    std::string effort_;
    mutable std::shared_mutex modes_lock_;
    AgentModes modes_;
};

// Exactly one of kEffortLevels.
[[nodiscard]] bool is_effort_level(std::string_view text);

// Start-up: reads permission_mode, effort and the three mode flags from app_settings on
// `writer` (which the caller already holds locked) and passes them through the setters
// of `settings`. Rejected values are dropped, a flag is on only for the exact text
// "true", the flags are always set (a database without them turns them off), and nothing
// is written back.
void restore_launch_settings(LaunchSettings& settings, db::Connection& writer);

// ---- Command handlers -----------------------------------------------------------------
// get_permission_mode, set_permission_mode {mode}, get_effort, set_effort {effort},
// get_agent_modes, set_agent_modes {caveman, ponytail, autoGraphify?}; on ctx.launch.
Result<json> handle_get_permission_mode(AppContext& ctx, const Args& args);
Result<json> handle_set_permission_mode(AppContext& ctx, const Args& args);
Result<json> handle_get_effort(AppContext& ctx, const Args& args);
Result<json> handle_set_effort(AppContext& ctx, const Args& args);
Result<json> handle_get_agent_modes(AppContext& ctx, const Args& args);
Result<json> handle_set_agent_modes(AppContext& ctx, const Args& args);

}  // namespace tavrino::agents
