#include "commands/agents/providers.h"

#include <algorithm>
#include <utility>

#include "commands/agents/claude_cli.h"
#include "commands/agents/prompt_modes.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/environment.h"
#include "platform/search_path.h"

namespace tavrino::agents {
namespace fs = std::filesystem;
namespace {

// "prompt" is our name for the CLI's "manual"; an empty mode would leave the CLI to its
// own default, which is not what the settings promise.
std::string task_permission_mode(std::string_view mode) {
    return mode.empty() ? std::string(kDefaultPermissionMode) : claude::cli_permission_mode(mode);
}

// What follows `prefix` in the trimmed provider text, in the case it was written in, when
// the text starts with the prefix in any ASCII letter case; otherwise the rest of the
// lower-cased text (a non-ASCII letter that lower-cases into the prefix).
std::string text_after_prefix(std::string_view trimmed, std::string_view lower,
                              std::string_view prefix) {
    if (trimmed.size() >= prefix.size() && to_lower(trimmed.substr(0, prefix.size())) == prefix) {
        return std::string(trimmed.substr(prefix.size()));
    }
    return std::string(lower.substr(prefix.size()));
}

struct ProviderChoice {
    Provider provider = Provider::claude;
    std::string program = claude::kProgram;
    std::string permission_mode;  // claude only
    bool auto_approve = false;    // aider only
};

std::string mock_runner(const LaunchKnobs& knobs, std::string_view from_text) {
    const std::string_view runner = trim_white_space(from_text);
    // A runner named by the provider text is any program at all, started with the prompt
    // after "-p" (which several interpreters evaluate as code). The page must not get that
    // power, so it is honoured only in the test mode the operator switches on.
    if (!runner.empty() && knobs.mock_mode) return std::string(runner);
    if (knobs.mock_runner) return *knobs.mock_runner;
    return "true";
}

ProviderChoice choose_provider(const LaunchSettings& settings, std::string_view provider_text) {
    const std::string_view trimmed = trim_white_space(provider_text);
    const std::string lower = to_lower(trimmed);
    ProviderChoice choice;
    if (lower == "aider") {
        choice.provider = Provider::aider;
        choice.program = "aider";
        const std::string mode = settings.permission_mode();
        choice.auto_approve = mode == "bypassPermissions" || mode == "dontAsk";
        return choice;
    }
    if (lower == "mock" || lower.starts_with("mock:")) {
        choice.provider = Provider::mock;
        choice.program = mock_runner(
            settings.knobs(),
            lower == "mock" ? std::string() : text_after_prefix(trimmed, lower, "mock:"));
        return choice;
    }
    if (lower.starts_with("custom:")) {
        if (auto accepted = check_custom_command(text_after_prefix(trimmed, lower, "custom:"))) {
            choice.provider = Provider::custom;
            choice.program = std::move(*accepted);
            return choice;
        }
        // A rejected command runs nothing of its own: the task falls back to claude. The
        // callers report the check's message before it gets this far.
    }
    choice.permission_mode = settings.permission_mode();
    return choice;
}

// The terminal part shared by panes and tasks: the search path and colour on, since the
// output ends up in a terminal emulator (a pane) or is rendered as one (a task log).
EnvEdits terminal_environment() {
    EnvEdits env;
    env.set = {{"PATH", platform::augmented_search_path()},
               {"TERM", "xterm-256color"},
               {"COLORTERM", "truecolor"},
               {"FORCE_COLOR", "3"},
               {"CLICOLOR", "1"},
               {"CLICOLOR_FORCE", "1"}};
    return env;
}

// Tools print garbled text without a UTF-8 locale; one the user chose is kept.
void add_default_locale(EnvEdits& env) {
    if (!platform::get_env("LANG")) env.set["LANG"] = "en_US.UTF-8";
}

}  // namespace

// ---- Names --------------------------------------------------------------------------

std::optional<std::string> normalize_model(std::string_view requested) {
    const std::string_view trimmed = trim_white_space(requested);
    const std::string lower = to_lower(trimmed);
    if (lower == "opus" || lower == "sonnet" || lower == "haiku" || lower == "fable" ||
        lower.starts_with("claude-")) {
        return std::string(trimmed);
    }
    // Empty, "default", the interface's "combo-modelos" and unknown names: the CLI picks.
    return std::nullopt;
}

std::string keep_name_characters(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decode_utf8_at(text, i, length);
        if (c == U'-' || c == U'.' || c == U'_' || is_alphanumeric(c)) {
            kept.append(text.substr(i, length));
        }
        i += length;
    }
    return kept;
}

std::optional<std::string> normalize_effort(const std::optional<std::string>& requested,
                                            std::string_view current) {
    const std::string source =
        requested && !trim_white_space(*requested).empty() ? *requested : std::string(current);
    std::string kept = keep_name_characters(source);
    if (!is_effort_level(kept)) return std::nullopt;
    return kept;
}

// ---- Custom providers -------------------------------------------------------------------

Result<std::string> check_custom_command(std::string_view command) {
    const std::string_view trimmed = trim_white_space(command);
    if (trimmed.empty()) return fail("Comando de provider customizado não pode ser vazio");
    if (trimmed.find_first_of("/\\") != std::string_view::npos) {
        return fail(
            "Acesso negado: caminhos com '/' ou '\\' não são permitidos em provider customizado");
    }
    // White space and NUL split or cut an argument; the rest mean something to a shell.
    constexpr std::string_view kFlagCharacters{" \t\n\r\0;&|`$", 10};
    if (trimmed.find_first_of(kFlagCharacters) != std::string_view::npos ||
        trimmed.starts_with('-') || trimmed.find(" -") != std::string_view::npos) {
        return fail("Acesso negado: flags de execução não são permitidas em provider customizado");
    }
    const std::string lower = to_lower(trimmed);
    if (std::find(std::begin(kAllowedCustomPrograms), std::end(kAllowedCustomPrograms), lower) ==
        std::end(kAllowedCustomPrograms)) {
        std::string allowed;
        for (std::string_view name : kAllowedCustomPrograms) {
            if (!allowed.empty()) allowed += ", ";
            allowed += name;
        }
        return fail("Provider customizado '" + std::string(trimmed) +
                    "' não permitido. Binários permitidos: " + allowed);
    }
    return std::string(trimmed);
}

// ---- Environment --------------------------------------------------------------------

void EnvEdits::merge(const EnvEdits& more) {
    for (const auto& [key, value] : more.set) set[key] = value;
    remove.insert(remove.end(), more.remove.begin(), more.remove.end());
}

void EnvEdits::apply_to(platform::ProcessOptions& options) const {
    for (const auto& [key, value] : set) options.set_env[key] = value;
    options.remove_env.insert(options.remove_env.end(), remove.begin(), remove.end());
}

// ---- Interactive pane -----------------------------------------------------------------

LaunchCommand interactive_profile(const LaunchSettings& settings, const fs::path& folder,
                                  const std::optional<std::string>& effort, bool is_pilot,
                                  const WorkspaceScaffoldStep& ensure_workspace_scaffold) {
    std::optional<std::string> directive;
    if (is_pilot) {
        // The pilot writes its dispatch file under .tavrino, so the folder is prepared
        // before it starts.
        if (ensure_workspace_scaffold) ensure_workspace_scaffold(folder);
        directive = std::string(kPilotDirective);
    }
    LaunchCommand command;
    command.argv = claude::interactive_args(settings.permission_mode(),
                                            normalize_effort(effort, settings.effort()), directive);
    command.env = terminal_environment();
    command.env.set[claude::kDisableModelWindowCheck.first] =
        claude::kDisableModelWindowCheck.second;
    command.env.remove = {claude::kChildSessionVariable, "npm_config_allow_scripts"};
    add_default_locale(command.env);
    return command;
}

// ---- Tasks ---------------------------------------------------------------------------

std::string_view provider_name(Provider provider) {
    switch (provider) {
        case Provider::aider: return "aider";
        case Provider::mock: return "mock";
        case Provider::custom: return "custom";
        case Provider::claude: break;
    }
    return "claude";
}

TaskCommand task_command(const LaunchSettings& settings, std::string_view provider_text,
                         std::string_view prompt, std::string_view model, std::string_view effort) {
    ProviderChoice choice = choose_provider(settings, provider_text);
    TaskCommand command;
    command.provider = choice.provider;
    command.program = choice.program;
    const bool model_given = !model.empty() && model != "default";
    switch (choice.provider) {
        case Provider::claude: {
            std::optional<std::string> effort_arg;
            if (!effort.empty()) effort_arg = std::string(effort);
            command.argv = claude::task_args(prompt, task_permission_mode(choice.permission_mode),
                                             effort_arg, normalize_model(model));
            command.env.set = {
                {claude::kDisableModelWindowCheck.first, claude::kDisableModelWindowCheck.second},
                {claude::kSimpleMode.first, claude::kSimpleMode.second}};
            // Each task is a session of its own, not a child of the CLI that may have
            // started this application.
            command.env.remove = {claude::kChildSessionVariable};
            break;
        }
        case Provider::aider:
            command.argv = {choice.program, "--message", std::string(prompt)};
            if (choice.auto_approve) command.argv.emplace_back("--yes-always");
            // Committing is the task runner's job, after the quality gate.
            command.argv.emplace_back("--no-auto-commits");
            if (model_given) {
                command.argv.insert(command.argv.end(), {"--model", std::string(model)});
            }
            break;
        case Provider::custom:
            command.argv = {choice.program, "-p", std::string(prompt)};
            if (model_given) {
                command.argv.insert(command.argv.end(), {"--model", std::string(model)});
            }
            break;
        case Provider::mock:
            command.argv = {choice.program, "-p", std::string(prompt)};
            break;
    }
    return command;
}

EnvEdits task_environment() {
    EnvEdits env = terminal_environment();
    // Nobody answers a task's questions: every tool that can ask must not.
    env.set.insert({{"CI", "true"},
                    {"DEBIAN_FRONTEND", "noninteractive"},
                    {"NONINTERACTIVE", "1"},
                    {"npm_config_yes", "true"}});
    env.remove = {"npm_config_allow_scripts"};
    add_default_locale(env);
    return env;
}

}  // namespace tavrino::agents
