#pragma once
// The prompt modes: the texts the caveman and ponytail modes add to every prompt an agent
// gets, and the directive that makes the pilot pane an orchestrator.
#include <string>
#include <string_view>

#include "commands/agents/launch_settings.h"

namespace tavrino::agents {

extern const std::string_view kCavemanSuffix;
extern const std::string_view kPonytailSuffix;
// Appended to the pilot pane's system prompt: delegate to squads, never code yourself.
extern const std::string_view kPilotDirective;

// `prompt` followed by the texts of the active modes (caveman, then ponytail).
[[nodiscard]] std::string with_mode_suffixes(std::string_view prompt, const AgentModes& modes);
// The same with the modes `settings` hold now.
[[nodiscard]] std::string with_mode_suffixes(std::string_view prompt,
                                             const LaunchSettings& settings);

}  // namespace tavrino::agents
