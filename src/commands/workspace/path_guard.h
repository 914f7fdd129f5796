#pragma once
// The lock on every folder and file path that comes from the interface: nothing is read,
// written or started in a place that is a system directory, holds credentials, is a
// reserved device name, or lies outside the workspace.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/path_rules.h"

namespace tavrino::workspace {

// "~", "~/x" and "~\x" under the home directory ($HOME, else $USERPROFILE); the path
// trimmed and otherwise unchanged.
[[nodiscard]] std::filesystem::path expand_home(std::string_view path);

// Credential, key and shell start-up files (forward-slash form). Case-sensitive where
// the system's names are; on Windows in any case and spelling of the name that opens the
// same file, and with the user's Windows credential, key and start-up folders added.
[[nodiscard]] bool is_sensitive_path(std::string_view text);
[[nodiscard]] bool is_sensitive_path(std::string_view text, platform::PathStyle style);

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

// The system the checks below follow: this one's (host_guard_rules), or another's, so
// that the Windows rules can be checked anywhere.
struct GuardRules {
    platform::PathStyle style = platform::kHostPathStyle;
    // Shown in a refusal as written here; "\" and "/" both separate.
    std::vector<std::string> protected_directories;
};
[[nodiscard]] const GuardRules& host_guard_rules();

// Whether a path's text came from the user (and is checked before anything on disk is
// looked at) or from the system, as the place a path resolved to.
enum class PathOrigin { typed, resolved };

// The forms a path may not take, on their text alone. None on POSIX. On Windows: a
// device or verbatim path ("\\?\", "\\.\"), which the system takes without its usual
// checks; a drive-relative ("C:x") or rooted ("\x") path, whose place depends on the
// current drive; a network path when typed (opening one sends the user's credentials to
// that server; one a mapped drive or link resolves to is kept); a stream name after a
// ":"; a name ending in a dot or space, which the system would read without them; bytes
// that are not UTF-8, which name no file there.
[[nodiscard]] Status check_path_form(std::string_view text, PathOrigin origin,
                                     const GuardRules& rules);

// The system-directory, sensitive-path and reserved-name checks of
// validate_workspace_path, each in turn against every text (forward-slash form).
[[nodiscard]] Status check_path_texts(std::span<const std::string> texts,
                                      const GuardRules& rules);

inline constexpr const char* kOutsideWorkspace = "Acesso negado fora do workspace";

}  // namespace tavrino::workspace
