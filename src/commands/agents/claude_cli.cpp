/*
 * Builds the argument vectors for running one command-line program in its different modes, with
 * the program as the first element and each later argument as its own element, so a prompt with
 * spaces or quotes stays whole without escaping. Nothing is launched or validated here, and the
 * builders that take a permission mode all pass it through the same translation.
 */
#include "commands/agents/claude_cli.h"

namespace tavrino::agents::claude {

// The page can choose both "manual" and "prompt", but they reach the program as one value:
// "prompt" becomes "manual", while "plan" stays "plan". Unknown or empty text is copied through
// unchanged.
std::string cli_permission_mode(std::string_view mode) {
    return mode == "prompt" ? std::string("manual") : std::string(mode);
}

std::vector<std::string> interactive_args(std::string_view permission_mode,
                                          const std::optional<std::string>& effort,
                                          const std::optional<std::string>& pilot_directive) {
    std::vector<std::string> args = {kProgram, "--permission-mode",
                                     cli_permission_mode(permission_mode)};
    // An absent optional drops the flag and its value together; one holding an empty string still
    // adds both.
    if (effort) args.insert(args.end(), {"--effort", *effort});
    if (pilot_directive) args.insert(args.end(), {"--append-system-prompt", *pilot_directive});
    return args;
}

std::vector<std::string> task_args(std::string_view prompt, std::string_view permission_mode,
                                   const std::optional<std::string>& effort,
                                   const std::optional<std::string>& model) {
    // Nine fixed elements; effort "high" without a model makes eleven.
    std::vector<std::string> args = {kProgram,
                                     "-p",
                                     std::string(prompt),
                                     "--output-format",
                                     "stream-json",
                                     "--include-partial-messages",
                                     "--verbose",
                                     "--permission-mode",
                                     cli_permission_mode(permission_mode)};
    if (effort) args.insert(args.end(), {"--effort", *effort});
    if (model) args.insert(args.end(), {"--model", *model});
    return args;
}

std::vector<std::string> maestro_args(std::string_view prompt, std::string_view permission_mode,
                                      const std::optional<std::string>& model,
                                      const std::optional<std::string>& effort) {
    std::vector<std::string> args = {kProgram, "-p", std::string(prompt), "--permission-mode",
                                     cli_permission_mode(permission_mode)};
    if (model) args.insert(args.end(), {"--model", *model});
    if (effort) args.insert(args.end(), {"--effort", *effort});
    return args;
}

std::vector<std::string> conflict_resolver_command() { return {kProgram, "--print"}; }

std::vector<std::string> conflict_resolution_args(std::string_view prompt) {
    auto argv = conflict_resolver_command();
    // The prompt goes last, as the third element, after the shared two-element command.
    argv.emplace_back(prompt);
    return argv;
}

std::vector<std::string> version_args() { return {kProgram, "--version"}; }

}  // namespace tavrino::agents::claude
