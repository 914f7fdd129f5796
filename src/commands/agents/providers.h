#pragma once
// How an agent program is chosen and started: the argument vector and environment of an
// interactive pane, and of a task per provider (claude, aider, a mock runner or an
// allowed custom program), with the normalisation of model and effort names on the way.
// Everything that depends on the launch settings takes them as an argument.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/agents/launch_settings.h"
#include "platform/process.h"

namespace tavrino::agents {

// ---- Names --------------------------------------------------------------------------

// `text` with only letters and digits (any script), "-", "." and "_" kept: what model and
// effort names are made of, and nothing a command line could read specially.
[[nodiscard]] std::string keep_name_characters(std::string_view text);

// The model argument for the claude CLI, or nothing: aliases and "claude-..." ids pass as
// given (trimmed); "default", "combo-modelos" and anything unknown leave the choice to
// the CLI.
[[nodiscard]] std::optional<std::string> normalize_model(std::string_view requested);

// The effort argument of an interactive pane: the requested text when not blank, else
// `current` (the effort setting), reduced to letters, digits, "-", "." and "_"; nothing
// unless that is exactly one of kEffortLevels.
[[nodiscard]] std::optional<std::string> normalize_effort(
    const std::optional<std::string>& requested, std::string_view current);

// ---- Custom providers -------------------------------------------------------------------

inline constexpr std::string_view kAllowedCustomPrograms[] = {"ollama", "llm", "mods"};

// A custom provider names one bare program from a short allow-list: no path, no flags,
// nothing a shell would read specially. Returns the accepted (trimmed) name or the
// user-facing reason.
[[nodiscard]] Result<std::string> check_custom_command(std::string_view command);

// ---- Environment --------------------------------------------------------------------

// Environment edits in the shape ProcessOptions takes them: set, then remove.
struct EnvEdits {
    std::map<std::string, std::string> set;
    std::vector<std::string> remove;

    void merge(const EnvEdits& more);
    void apply_to(platform::ProcessOptions& options) const;
};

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
    const LaunchSettings& settings, const std::filesystem::path& folder,
    const std::optional<std::string>& effort, bool is_pilot,
    const WorkspaceScaffoldStep& ensure_workspace_scaffold = {});

// ---- Tasks ---------------------------------------------------------------------------

enum class Provider { claude, aider, mock, custom };

[[nodiscard]] std::string_view provider_name(Provider provider);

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
// `prompt`. The claude and aider providers read the permission mode now, once; the mock
// provider's runner comes from the knobs.
[[nodiscard]] TaskCommand task_command(const LaunchSettings& settings,
                                       std::string_view provider_text, std::string_view prompt,
                                       std::string_view model, std::string_view effort);

// What every non-interactive task process gets, whatever its provider: the search path,
// colour on, and every "don't ask me" switch that tools honour.
[[nodiscard]] EnvEdits task_environment();

}  // namespace tavrino::agents
