#pragma once
// The values the page may choose for an agent's permission mode and effort, declared once:
// the launch settings validate against them, and the page's lists and union types are
// generated from them.
#include <string_view>

namespace tavrino::agents {

inline constexpr std::string_view kPermissionModes[] = {
    "manual", "auto", "prompt", "dontAsk", "plan", "bypassPermissions", "acceptEdits"};
inline constexpr std::string_view kEffortLevels[] = {"low", "medium", "high", "xhigh", "max"};

inline constexpr const char* kDefaultPermissionMode = "bypassPermissions";
inline constexpr const char* kDefaultEffort = "high";

}  // namespace tavrino::agents
