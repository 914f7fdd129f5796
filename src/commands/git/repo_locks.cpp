#include "commands/git/repo_locks.h"

namespace tavrino::git {

Result<std::shared_ptr<std::mutex>> RepoLocks::get(const std::filesystem::path& workspace) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::canonical(workspace, ec);
    if (ec) key = workspace;
    auto locked = table.lock();
    if (!locked) return fail(locked.error());
    std::shared_ptr<std::mutex>& entry = (**locked)[key];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

}  // namespace tavrino::git
