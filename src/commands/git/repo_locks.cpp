#include "commands/git/repo_locks.h"

#include "platform/final_path.h"

namespace tavrino::git {

void RepoLock::lock() {
    std::unique_lock guard(mutex_);
    ++waiting_;
    released_.wait(guard, [this] { return !held_; });
    --waiting_;
    held_ = true;
}

bool RepoLock::try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
}

void RepoLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

bool RepoLock::lock_unless_stopped(std::stop_token stop) {
    std::unique_lock guard(mutex_);
    if (stop.stop_requested()) return false;
    ++waiting_;
    // The wait returns the predicate's value, so a lock that is free is taken even if a stop
    // arrives meanwhile.
    const bool free = released_.wait(guard, stop, [this] { return !held_; });
    --waiting_;
    if (!free) return false;
    held_ = true;
    return true;
}

int RepoLock::waiting() const {
    std::lock_guard guard(mutex_);
    return waiting_;
}

Result<std::shared_ptr<RepoLock>> RepoLocks::get(const std::filesystem::path& workspace) {
    // One lock per repository however it is reached: on Windows a junction or another
    // spelling of the same folder resolves to the same key too.
    auto real = platform::resolve_links(workspace);
    const std::filesystem::path key = real ? std::move(*real) : workspace;
    auto locked = table.lock();
    TAVRINO_TRY(locked);
    std::shared_ptr<RepoLock>& entry = (**locked)[key];
    if (!entry) entry = std::make_shared<RepoLock>();
    return entry;
}

}  // namespace tavrino::git
