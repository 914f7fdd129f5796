#include "commands/git/git_cli.h"

namespace tavrino::git {

Result<platform::Output> run_git(const std::filesystem::path& folder,
                                 const std::vector<std::string>& args) {
    platform::ProcessOptions options;
    options.argv.reserve(args.size() + 1);
    options.argv.emplace_back("git");
    // A repository's own configuration may name a file-system monitor program, which git
    // would start on every status or diff; a cloned repository must not run anything by
    // being looked at. Turning it off changes no result, only how git finds changes.
    options.argv.insert(options.argv.end(), {"-c", "core.fsmonitor=false"});
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = folder;
    // Never stop to ask for credentials or an editor: there is nobody at this terminal.
    options.set_env = {{"GIT_TERMINAL_PROMPT", "0"}};
    return platform::run_captured(options);
}

bool is_valid_branch_name(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name == "HEAD" || is_unsafe_ref(name) || name.starts_with('+') ||
        name.find(':') != std::string_view::npos || name.find("@{") != std::string_view::npos) {
        return false;
    }
    const std::string text(name);
    auto checked = run_git(folder, {"check-ref-format", "--branch", text});
    if (!checked || !checked->succeeded()) return false;
    std::string_view answer = checked->stdout_text;
    while (answer.ends_with('\n') || answer.ends_with('\r')) answer.remove_suffix(1);
    return answer == name;
}

}  // namespace tavrino::git
