#pragma once
// Publishing work: commit everything and open a pull request, or push a given branch and
// open one, through git and the GitHub CLI.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.h"

namespace tavrino::git {

inline constexpr std::string_view kGithubSite = "https://github.com";
inline constexpr std::string_view kGithubHost = "github.com";

// "owner/name" of a GitHub remote given as a web address or in SSH form, or nothing when
// the remote is not on GitHub.
[[nodiscard]] std::optional<std::string> github_repository_of(std::string_view remote_url);

Result<json> handle_git_commit_and_pr(AppContext& ctx, const Args& args);
Result<json> handle_create_github_pr(AppContext& ctx, const Args& args);

}  // namespace tavrino::git
