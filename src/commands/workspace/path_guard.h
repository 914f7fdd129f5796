#pragma once
// The lock on every folder and file path that comes from the interface: nothing is read,
// written or started in a place that is a system directory, holds credentials, is a
// reserved device name, or lies outside the workspace.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::workspace {

// "~", "~/x" and "~\x" under the home directory ($HOME, else $USERPROFILE); the path
// trimmed and otherwise unchanged.
[[nodiscard]] std::filesystem::path expand_home(std::string_view path);

// Credential, key and shell start-up files (forward-slash form, case-sensitive).
[[nodiscard]] bool is_sensitive_path(std::string_view text);

// A component named like a Windows device (CON, NUL, COM1, LPT9, ...), extension or not.
[[nodiscard]] bool has_reserved_device_name(std::string_view text);

// The check every `folder` argument passes first. Returns the resolved path.
[[nodiscard]] Result<std::filesystem::path> validate_workspace_path(std::string_view path);

// Resolves `path` (absolute, or relative to `root`) to a place inside the workspace
// `root`, then applies validate_workspace_path. Returns the resolved path as text.
[[nodiscard]] Result<std::string> resolve_in_workspace(std::string_view path,
                                                       std::string_view root);

// The common start of the file commands: a root is required (not blank, not ".").
[[nodiscard]] Result<std::string> resolve_file_argument(std::string_view path,
                                                        const std::optional<std::string>& root);

// A file command's target: the workspace root (canonical) and the checked path relative
// to it, for opening beneath the root's handle rather than by the whole path.
struct FileTarget {
    std::filesystem::path root;
    std::filesystem::path relative;
};
[[nodiscard]] Result<FileTarget> resolve_file_target(std::string_view path,
                                                     const std::optional<std::string>& root);

// Whole components: /ws contains /ws and /ws/a, not /ws-evil.
[[nodiscard]] bool is_within(const std::filesystem::path& target, const std::filesystem::path& root);

// The canonical form when there is one, else the path as given.
[[nodiscard]] std::filesystem::path canonical_or_given(const std::filesystem::path& path);

inline constexpr const char* kOutsideWorkspace = "Acesso negado fora do workspace";

}  // namespace tavrino::workspace
