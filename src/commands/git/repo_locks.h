#pragma once
// One lock per repository, so that creating a task's worktree and merging a task back
// never run at the same time in the same repository: git keeps a single index and
// ref store per repository, and two such operations interleaved can leave either half
// done.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include "lib/guarded.h"
#include "lib/result.h"

namespace tavrino::git {

// A lock whose wait can be abandoned: a task that is cancelled while another task's merge
// holds the repository must not sit in the queue until that merge ends. Usable with
// std::lock_guard and std::unique_lock.
class RepoLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Waits for the lock or for `stop`, whichever comes first. True when the lock is now
    // held; false when the stop was requested (before or during the wait).
    [[nodiscard]] bool lock_unless_stopped(std::stop_token stop);
    // How many callers are waiting for it now.
    [[nodiscard]] int waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any released_;
    bool held_ = false;
    int waiting_ = 0;
};

struct RepoLocks {
    // Canonical workspace path -> its lock. Entries are made on first use and kept for
    // the life of the process, so a lock handed out stays the one every later caller
    // gets for that repository. The table's own lock is held only to look up or insert.
    Guarded<std::map<std::filesystem::path, std::shared_ptr<RepoLock>>> table;

    // The lock of the repository at `workspace` (not yet locked). The key is the
    // canonical path, or the path as given when it cannot be resolved. Fails only when
    // the table's lock is unusable.
    [[nodiscard]] Result<std::shared_ptr<RepoLock>> get(const std::filesystem::path& workspace);
};

}  // namespace tavrino::git
