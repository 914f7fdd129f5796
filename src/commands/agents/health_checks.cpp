#include "commands/agents/health_checks.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/agents/claude_cli.h"
#include "commands/agents/providers.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/environment.h"
#include "platform/path_list.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/search_path.h"

namespace tavrino::agents {
namespace fs = std::filesystem;
namespace {

struct VersionRun {
    bool installed = false;
    std::optional<std::string> version;
};

// Started and exited 0 within the time limit; the version is what it printed, trimmed
// (possibly empty).
VersionRun run_version(const std::string& program, const std::optional<std::string>& path) {
    platform::ProcessOptions options{.argv = {program, "--version"}};
    if (path) options.set_env["PATH"] = *path;
    const auto deadline = std::chrono::steady_clock::now() + kVersionCheckTimeLimit;
    auto out = platform::run_captured(options, deadline);
    if (!out || !out->succeeded()) return {};
    return {true, std::string(trim_white_space(out->stdout_text))};
}

// Set to valid text, even empty.
bool has_text_variable(const char* name) {
    const std::optional<std::string> value = platform::get_env(name);
    return value && is_valid_utf8(*value);
}

// Where the CLI is looked for: the current PATH first, then the places its installers
// use. Nothing when the list cannot be written as one PATH value; the child then inherits
// the current one.
std::optional<std::string> claude_search_path() {
    std::vector<std::string> entries;
    if (const std::optional<std::string> path = platform::get_env("PATH")) {
        for (std::string& entry : platform::split_path_list(*path)) {
            // An empty entry means "the current directory" to a program lookup, which
            // would let whatever folder this process runs in supply a "claude".
            if (!entry.empty()) entries.push_back(std::move(entry));
        }
    }
    if (const std::optional<std::string> home = platform::get_env("HOME")) {
        const fs::path home_dir = platform::path_from_bytes(*home);
        entries.push_back(platform::path_bytes(home_dir / ".cargo/bin"));
        entries.push_back(platform::path_bytes(home_dir / ".local/bin"));
    }
    entries.emplace_back("/usr/local/bin");
    entries.emplace_back("/opt/homebrew/bin");
    return platform::join_path_list(entries);
}

// Credentials are the CLI's own business; this only tells whether some are in reach.
bool has_claude_credentials() {
    if (has_text_variable("ANTHROPIC_API_KEY") || has_text_variable("ANTHROPIC_AUTH_TOKEN")) {
        return true;
    }
    const std::optional<std::string> home = platform::get_env("HOME");
    if (!home) return false;
    std::error_code ec;
    return fs::exists(platform::path_from_bytes(*home) / ".claude.json", ec);
}

json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

Result<json> handle_check_claude_cli(AppContext&, const Args&) {
    const VersionRun run = run_version(claude::kProgram, claude_search_path());
    json status;
    status["installed"] = run.installed;
    status["version"] = or_null(run.version);
    status["path"] = run.installed ? json(claude::kProgram) : json(nullptr);
    status["authenticated"] = has_claude_credentials();
    return status;
}

Result<json> handle_check_provider_health(AppContext& ctx, const Args& args) {
    const std::string provider_text(trim_white_space(args.get<std::string>("provider")));
    const std::string lower = to_lower(provider_text);
    if (lower.size() >= 7 && lower.starts_with("custom:")) {
        // A rejected command is reported, not quietly checked as claude instead. The rest
        // is taken as written, as the task provider takes it ("custom:" itself is ASCII).
        auto accepted = check_custom_command(std::string_view(provider_text).substr(7));
        TAVRINO_TRY(accepted);
    }
    // Only the program matters here; the prompt, model and effort are placeholders.
    const TaskCommand command = task_command(*ctx.launch, provider_text, "ping", "", "");
    const VersionRun run = run_version(command.program, platform::augmented_search_path());
    json status;
    status["provider"] = provider_name(command.provider);
    status["installed"] = run.installed;
    status["version"] = or_null(run.version);
    status["executable"] = command.program;
    return status;
}

}  // namespace tavrino::agents
