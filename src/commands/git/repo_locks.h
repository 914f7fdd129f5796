#pragma once
// One lock per repository, so that creating a task's worktree and merging a task back
// never run at the same time in the same repository: git keeps a single index and
// ref store per repository, and two such operations interleaved can leave either half
// done.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "lib/guarded.h"
#include "lib/result.h"

namespace tavrino::git {

struct RepoLocks {
    // Canonical workspace path -> its lock. Entries are made on first use and kept for
    // the life of the process, so a lock handed out stays the one every later caller
    // gets for that repository. The table's own lock is held only to look up or insert.
    Guarded<std::map<std::filesystem::path, std::shared_ptr<std::mutex>>> table;

    // The lock of the repository at `workspace` (not yet locked). The key is the
    // canonical path, or the path as given when it cannot be resolved. Fails only when
    // the table's lock is unusable.
    [[nodiscard]] Result<std::shared_ptr<std::mutex>> get(const std::filesystem::path& workspace);
};

}  // namespace tavrino::git
