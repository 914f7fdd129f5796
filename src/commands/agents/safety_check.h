#pragma once
// The command checks as Result values, for the command handlers. The rules themselves are
// in safety_rules.h, which the fuzz build compiles without <expected>.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/agents/safety_rules.h"
#include "lib/result.h"

namespace tavrino::agents {

// The command line split into program and arguments, or the reason it may not run.
[[nodiscard]] inline Result<CommandLine> check_shell_command(std::string_view line) {
    SafetyVerdict verdict = shell_command_verdict(line);
    if (!verdict.ok) return fail(std::move(verdict.message));
    return std::move(verdict.line);
}

// Whether an MCP server entry may be started as configured.
[[nodiscard]] inline Status check_mcp_server_command(
    std::string_view server, std::string_view command,
    const std::vector<std::string>& configured_args) {
    SafetyVerdict verdict = mcp_server_command_verdict(server, command, configured_args);
    if (!verdict.ok) return fail(std::move(verdict.message));
    return {};
}

// Whether an MCP server may be started with this environment setting.
[[nodiscard]] inline Status check_mcp_server_environment(std::string_view server,
                                                         std::string_view name,
                                                         std::string_view value) {
    SafetyVerdict verdict = mcp_server_environment_verdict(server, name, value);
    if (!verdict.ok) return fail(std::move(verdict.message));
    return {};
}

}  // namespace tavrino::agents
