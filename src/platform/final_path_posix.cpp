/*
 * Leaves link resolution to std::filesystem, using its error_code overloads so that a failed
 * lookup does not throw.
 */
#include "platform/final_path.h"

#include <system_error>

namespace tavrino::platform {
namespace fs = std::filesystem;

Result<fs::path> resolve_links(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return fail(ec.message());
    return resolved;
}

Result<fs::path> resolve_links_weakly(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return fail(ec.message());
    return resolved;
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    // On an error symlink_status yields a type other than symlink, so ec can go unread and the
    // answer is false.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace tavrino::platform
