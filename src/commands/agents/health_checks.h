#pragma once
// Can the agent programs be started on this machine? Each check runs the program with
// "--version" and reports what happened; nothing is changed or kept.
#include <chrono>

#include "bridge/command.h"

namespace tavrino::agents {

// A version run that has not answered by then counts as not installed, so that a program
// that hangs cannot keep the command pending.
inline constexpr std::chrono::seconds kVersionCheckTimeLimit{10};

// check_claude_cli (no arguments) ->
//   {installed, version: string|null, path: "claude"|null, authenticated}. Never fails.
Result<json> handle_check_claude_cli(AppContext& ctx, const Args& args);

// check_provider_health {provider} -> {provider, installed, version: string|null,
//   executable}, or the custom-command check's message for a rejected "custom:" command.
Result<json> handle_check_provider_health(AppContext& ctx, const Args& args);

}  // namespace tavrino::agents
