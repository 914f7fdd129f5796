#include "commands/git/git_cli.h"

namespace tavrino::git {

Result<platform::Output> run_git(const std::filesystem::path& folder,
                                 const std::vector<std::string>& args) {
    platform::ProcessOptions options;
    options.argv.reserve(args.size() + 1);
    options.argv.emplace_back("git");
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = folder;
    // Never stop to ask for credentials or an editor: there is nobody at this terminal.
    options.set_env = {{"GIT_TERMINAL_PROMPT", "0"}};
    return platform::run_captured(options);
}

}  // namespace tavrino::git
