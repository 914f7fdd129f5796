#pragma once
// Every way this system starts the agent CLI, in one place: the argument vectors of its
// five uses and the environment it relies on. Callers add the working directory and the
// search path.
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::agents::claude {

inline constexpr const char* kProgram = "claude";

// Output lines holding this marker are the CLI's own noise about model names, dropped.
inline constexpr std::string_view kUnrecognizedModelMarker = "[claude-code:unrecognized_model]";

// "prompt" is this system's name for the CLI's "manual" mode; others pass as stored.
[[nodiscard]] std::string cli_permission_mode(std::string_view mode);

// An interactive session in a terminal pane; the pilot gets its directive appended to the
// system prompt.
[[nodiscard]] std::vector<std::string> interactive_args(
    std::string_view permission_mode, const std::optional<std::string>& effort,
    const std::optional<std::string>& pilot_directive);

// A non-interactive task: one JSON event per output line.
[[nodiscard]] std::vector<std::string> task_args(std::string_view prompt,
                                                 std::string_view permission_mode,
                                                 const std::optional<std::string>& effort,
                                                 const std::optional<std::string>& model);

// The Maestro chat: the answer as plain text on standard output.
[[nodiscard]] std::vector<std::string> maestro_args(std::string_view prompt,
                                                    std::string_view permission_mode,
                                                    const std::optional<std::string>& model,
                                                    const std::optional<std::string>& effort);

// Merge-conflict resolution: the resolved file text on standard output. The command
// alone, for callers that add the prompt themselves, and with the prompt.
[[nodiscard]] std::vector<std::string> conflict_resolver_command();
[[nodiscard]] std::vector<std::string> conflict_resolution_args(std::string_view prompt);

// The health check.
[[nodiscard]] std::vector<std::string> version_args();

// Environment every agent process gets (panes, tasks, Maestro).
inline constexpr std::pair<const char*, const char*> kDisableModelWindowCheck = {
    "CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT", "1"};
// Tasks only.
inline constexpr std::pair<const char*, const char*> kSimpleMode = {"CLAUDE_CODE_SIMPLE", "1"};
// Removed for panes and tasks: each is a session of its own, not a child of another.
inline constexpr const char* kChildSessionVariable = "CLAUDE_CODE_CHILD_SESSION";

}  // namespace tavrino::agents::claude
