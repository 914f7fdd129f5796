#pragma once
// Reading the workspace's git state, and moving it to another commit or branch.
#include "bridge/command.h"

namespace tavrino::git {

Result<json> handle_get_git_branch(AppContext& ctx, const Args& args);
Result<json> handle_get_git_status(AppContext& ctx, const Args& args);
Result<json> handle_get_git_diff(AppContext& ctx, const Args& args);
Result<json> handle_git_checkout_time(AppContext& ctx, const Args& args);

// The revision rule of git_checkout_time: letters and digits of any script and
// - . / @ ^ _ { } ~, not starting with '-'.
[[nodiscard]] bool is_safe_revision(std::string_view text);

}  // namespace tavrino::git
