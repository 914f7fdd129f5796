#pragma once
// The search path every outside program we start gets (git, gh, graphify, npm, the agent
// CLIs): the folders where such tools are usually installed, then the inherited PATH, so
// that a program a login shell would find is found here too, even when this process was
// started from a desktop launcher with a bare PATH.
#include <optional>
#include <string>

namespace tavrino::platform {

// The user's tool folders under `home` (~/.local/bin, ~/.cargo/bin, ~/bin and the bin of
// each node version nvm installed), the system's tool folders, then `path`. `home` and
// `path` are the values of HOME and PATH, absent when unset. On Windows `home` is the
// value of USERPROFILE, and the tool folders are those Windows installers use (the user's
// npm, winget and program folders, Git, Node.js and the GitHub CLI under Program Files).
[[nodiscard]] std::string augmented_search_path(const std::optional<std::string>& home,
                                                const std::optional<std::string>& path);
// The same from this process's HOME (USERPROFILE on Windows) and PATH as they are now.
[[nodiscard]] std::string augmented_search_path();

}  // namespace tavrino::platform
