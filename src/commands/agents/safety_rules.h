#pragma once
// What may be started on the user's behalf: command lines an agent asks to run, and the
// commands that start MCP servers. Both are refused when they would hand text to a shell
// or run code given inline on the command line, since such text is where prompt
// injection turns into arbitrary execution.
//
// These declarations avoid std::expected on purpose: the fuzz build uses clang 14 on
// libstdc++ 12, which has no <expected>. The Result-returning forms are in safety_check.h.
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::agents {

struct CommandLine {
    std::string program;
    std::vector<std::string> args;

    bool operator==(const CommandLine&) const = default;
};

struct SafetyVerdict {
    bool ok = false;
    std::string message;  // the refusal, in front of the user as it is; empty when ok
    CommandLine line;     // when ok: the program and arguments that were checked
};

// A command line an agent wants to run, as typed.
[[nodiscard]] SafetyVerdict shell_command_verdict(std::string_view line);

// One MCP server entry. On success `line` holds the program and every argument, those
// written in the command text first, then the configured ones.
[[nodiscard]] SafetyVerdict mcp_server_command_verdict(
    std::string_view server, std::string_view command,
    const std::vector<std::string>& configured_args);

// One environment setting of an MCP server entry: refused when the value is code the
// program would run (NODE_OPTIONS with a data: URL, GIT_CONFIG_*, an editor or a pager).
[[nodiscard]] SafetyVerdict mcp_server_environment_verdict(std::string_view server,
                                                           std::string_view name,
                                                           std::string_view value);

// Whether setting `name` to `value` in a program's environment makes it run code that is
// written in the value, or a program the value names.
[[nodiscard]] bool environment_runs_code(std::string_view name, std::string_view value);

// The name a program token is compared by: its last path component (either separator),
// lower-cased with full Unicode case mapping, or the whole token lower-cased when it has
// no such component or that component is not valid UTF-8. Invalid bytes are kept as they
// are.
[[nodiscard]] std::string comparison_name(std::string_view token);

// The program that actually runs once wrappers such as sudo, env or nice are looked
// through, with its own arguments. A wrapper whose arguments are all options (or
// assignments) is returned as it is.
[[nodiscard]] CommandLine unwrap_wrappers(const CommandLine& line);

}  // namespace tavrino::agents
