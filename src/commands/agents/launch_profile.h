#pragma once
// How every agent program is found and started: the process-wide launch settings
// (permission mode, effort, agent modes) and their commands, the argument vectors and
// environment of the interactive pane and of a task per provider, the search path,
// the normalisation of model and effort names, the prompt suffixes of the agent modes
// and the pilot's directive.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.h"
#include "commands/agents/agent_options.h"
#include "platform/process.h"

namespace tavrino::db {
class Connection;
}

namespace tavrino::agents {

// ---- Launch settings ------------------------------------------------------------------

inline constexpr const char* kPermissionModeVariable = "TAVRINO_PERMISSION_MODE";
inline constexpr const char* kEffortVariable = "TAVRINO_EFFORT";

inline constexpr const char* kInvalidPermissionMode =
    "Modo de permissão inválido. Valores aceitos: manual, auto, prompt, dontAsk, plan, "
    "bypassPermissions, acceptEdits";
inline constexpr const char* kInvalidEffort =
    "Nível de esforço inválido. Valores aceitos: low, medium, high, xhigh, max";

struct AgentModes {
    bool caveman = false;
    bool ponytail = false;
    // Only stored and reported: the interface decides what to do with it.
    bool auto_graphify = false;
    friend bool operator==(const AgentModes&, const AgentModes&) = default;
};

[[nodiscard]] json agent_modes_json(const AgentModes& modes);

// The three settings every agent start reads. Each has its own reader-writer lock, held
// only to copy a value in or out, so that reading a setting never waits for a process
// start or a database write. Setters validate, assign, release the lock and only then
// mirror the value into app_settings when given the database (errors ignored: the value
// in memory is the one that counts while the process runs).
class LaunchSettings {
public:
    // The process's one instance; its initial values come from the environment the first
    // time anything uses it.
    [[nodiscard]] static LaunchSettings& instance();

    [[nodiscard]] std::string permission_mode() const;
    [[nodiscard]] std::string effort() const;
    [[nodiscard]] AgentModes agent_modes() const;

    // Trimmed, then one of kPermissionModes exactly; returns the stored mode.
    Result<std::string> set_permission_mode(std::string_view mode, db::DbState* persist_to);
    // Trimmed and lower-cased, then one of kEffortLevels; returns the stored level.
    Result<std::string> set_effort(std::string_view effort, db::DbState* persist_to);
    // An absent auto_graphify keeps the current flag; returns the resulting flags.
    AgentModes set_agent_modes(bool caveman, bool ponytail, std::optional<bool> auto_graphify,
                               db::DbState* persist_to);

    // Back to the values a fresh process would start with. The settings are process-wide,
    // so tests call this to stay independent of the order they run in.
    void reset_to_initial_values();

    LaunchSettings(const LaunchSettings&) = delete;
    LaunchSettings& operator=(const LaunchSettings&) = delete;

private:
    LaunchSettings();

    mutable std::shared_mutex permission_mode_lock_;
    std::string permission_mode_;
    mutable std::shared_mutex effort_lock_;
    std::string effort_;
    mutable std::shared_mutex modes_lock_;
    AgentModes modes_;
};

// Start-up: reads permission_mode, effort and the three mode flags from app_settings on
// `writer` (which the caller already holds locked) and passes them through the setters.
// Rejected values are dropped, a flag is on only for the exact text "true", the flags are
// always set (a database without them turns them off), and nothing is written back.
void restore_launch_settings(db::Connection& writer);

// ---- Command handlers -----------------------------------------------------------------
// get_permission_mode, set_permission_mode {mode}, get_effort, set_effort {effort},
// get_agent_modes, set_agent_modes {caveman, ponytail, autoGraphify?}.
Result<json> handle_get_permission_mode(AppContext& ctx, const Args& args);
Result<json> handle_set_permission_mode(AppContext& ctx, const Args& args);
Result<json> handle_get_effort(AppContext& ctx, const Args& args);
Result<json> handle_set_effort(AppContext& ctx, const Args& args);
Result<json> handle_get_agent_modes(AppContext& ctx, const Args& args);
Result<json> handle_set_agent_modes(AppContext& ctx, const Args& args);

// ---- Names --------------------------------------------------------------------------

// `text` with only letters and digits (any script), "-", "." and "_" kept: what model and
// effort names are made of, and nothing a command line could read specially.
[[nodiscard]] std::string keep_name_characters(std::string_view text);

// The model argument for the claude CLI, or nothing: aliases and "claude-..." ids pass as
// given (trimmed); "default", "combo-modelos" and anything unknown leave the choice to
// the CLI.
[[nodiscard]] std::optional<std::string> normalize_model(std::string_view requested);

// The effort argument of an interactive pane: the requested text when not blank, else the
// current setting, reduced to letters, digits, "-", "." and "_"; nothing unless that is
// exactly one of kEffortLevels.
[[nodiscard]] std::optional<std::string> normalize_effort(
    const std::optional<std::string>& requested);

// ---- Custom providers -------------------------------------------------------------------

inline constexpr std::string_view kAllowedCustomPrograms[] = {"ollama", "llm", "mods"};

// A custom provider names one bare program from a short allow-list: no path, no flags,
// nothing a shell would read specially. Returns the accepted (trimmed) name or the
// user-facing reason.
[[nodiscard]] Result<std::string> check_custom_command(std::string_view command);

// ---- Environment and search path ------------------------------------------------------

// Environment edits in the shape ProcessOptions takes them: set, then remove.
struct EnvEdits {
    std::map<std::string, std::string> set;
    std::vector<std::string> remove;

    void merge(const EnvEdits& more);
    void apply_to(platform::ProcessOptions& options) const;
};

// Directories where agent CLIs are usually installed (user tool folders, nvm's node
// versions, Homebrew and system folders), then the inherited PATH, so that a program
// found by a login shell is found here too. `home` and `path` are the values of HOME and
// PATH, absent when unset.
[[nodiscard]] std::string augmented_search_path(const std::optional<std::string>& home,
                                                const std::optional<std::string>& path);
// The same from this process's HOME and PATH.
[[nodiscard]] std::string augmented_search_path();

// ---- Interactive pane -----------------------------------------------------------------

struct LaunchCommand {
    // argv[0] is the program.
    std::vector<std::string> argv;
    EnvEdits env;
};

// Prepares the workspace folder before a pilot starts in it (the .tavrino directory and
// the default .gitignore). Its failures are the step's own business: the pane starts
// anyway.
using WorkspaceScaffoldStep = std::function<void(const std::filesystem::path& folder)>;

// `claude` for a terminal pane: the current permission mode, the normalised effort and,
// for the pilot, its directive, plus the terminal environment. For the pilot,
// `ensure_workspace_scaffold` runs on `folder` first (when given).
[[nodiscard]] LaunchCommand interactive_profile(
    const std::filesystem::path& folder, const std::optional<std::string>& effort, bool is_pilot,
    const WorkspaceScaffoldStep& ensure_workspace_scaffold = {});

// ---- Tasks ---------------------------------------------------------------------------

enum class Provider { claude, aider, mock, custom };

[[nodiscard]] std::string_view provider_name(Provider provider);

// The runner of the mock provider, for tests of the task machinery.
inline constexpr const char* kMockRunnerVariable = "TAVRINO_MOCK_RUNNER";
// Test mode: only then may a provider text name its own mock runner ("mock:<runner>").
inline constexpr const char* kMockModeVariable = "TAVRINO_MOCK_MODE";

struct TaskCommand {
    Provider provider = Provider::claude;
    std::string program;
    // argv[0] is the program.
    std::vector<std::string> argv;
    // The provider's own variables, applied after task_environment().
    EnvEdits env;
};

// Chooses the provider from `provider_text` (trimmed, any letter case; unknown or empty is
// claude; a custom command that fails the check is claude too) and builds its command for
// `prompt`. The claude provider reads the permission mode now, once.
[[nodiscard]] TaskCommand task_command(std::string_view provider_text, std::string_view prompt,
                                       std::string_view model, std::string_view effort);

// What every non-interactive task process gets, whatever its provider: the search path,
// colour on, and every "don't ask me" switch that tools honour.
[[nodiscard]] EnvEdits task_environment();

// ---- Prompt texts ---------------------------------------------------------------------

extern const std::string_view kCavemanSuffix;
extern const std::string_view kPonytailSuffix;
// Appended to the pilot pane's system prompt: delegate to squads, never code yourself.
extern const std::string_view kPilotDirective;

// `prompt` followed by the texts of the active modes (caveman, then ponytail).
[[nodiscard]] std::string with_mode_suffixes(std::string_view prompt, const AgentModes& modes);
// The same with the current modes.
[[nodiscard]] std::string with_mode_suffixes(std::string_view prompt);

}  // namespace tavrino::agents
