#pragma once
// The one way this system runs git: the program from the search path, an explicit
// argument vector, the workspace (or a worktree) as working directory, both streams
// captured and decoded.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace tavrino::git {

// A reference git would read as an option, or one a NUL would cut short.
[[nodiscard]] inline bool is_unsafe_ref(std::string_view ref) {
    return ref.starts_with('-') || ref.find('\0') != std::string_view::npos;
}

// A branch name as git's own rules allow it for a new branch ("git check-ref-format
// --branch"), taken literally: nothing git would expand ("@{-1}") and no refspec syntax
// (":other" would delete the remote branch "other" on a push, "+x" force it).
[[nodiscard]] bool is_valid_branch_name(const std::filesystem::path& folder, std::string_view name);

// Fails only when git cannot be started (the system's error text); a non-zero exit is in
// the output's status.
[[nodiscard]] Result<platform::Output> run_git(const std::filesystem::path& folder,
                                               const std::vector<std::string>& args);

}  // namespace tavrino::git
