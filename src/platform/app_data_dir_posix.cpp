/*
 * Finds the per-user data folder and closes it and its files to other users. Environment variables
 * are consulted first, the password database only when HOME gives no absolute path. Both
 * permission functions create with a narrow mode, open the path and let `tighten` check and change
 * what the descriptor refers to, so the check and the change concern the same object even if the
 * path is replaced in between.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/app_data_dir.h"

namespace tavrino::platform {
namespace {

std::filesystem::path home_dir() {
    // A relative value is passed over, as it would make the folder depend on the working
    // directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                   entry->pw_dir[0] == '/') {
        return entry->pw_dir;
    }
    return {};
}

// Takes the group's and others' permissions off what `fd` refers to, when it is of `kind`
// and belongs to this user.
void tighten(int fd, mode_t kind) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != kind || info.st_uid != ::geteuid()) {
        return;
    }
    const mode_t mode = info.st_mode & 07777;
    // Only group and other bits go: 0755 becomes 0700 and 0644 becomes 0600. A mode that has none
    // of them is not written again.
    if ((mode & (S_IRWXG | S_IRWXO)) != 0) (void)::fchmod(fd, mode & ~(S_IRWXG | S_IRWXO));
}

void close_quietly(int fd) {
    if (fd >= 0) (void)::close(fd);
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view bundle_id) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / bundle_id;
    }
    std::filesystem::path home = home_dir();
    if (home.empty()) return ".";
    return home / ".local" / "share" / bundle_id;
}

void prepare_private_dir(const std::filesystem::path& dir) {
    if (dir.empty() || dir == ".") return;
    std::error_code ignored;
    // Only the parents are made here; create_directories would give the last folder the default
    // mode.
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ignored);
    // Made owner-only from the start, so there is no moment at which others could enter.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    tighten(fd, S_IFDIR);
    close_quietly(fd);
}

void make_private_file(const std::filesystem::path& file, PrivateFile what) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; `tighten` then passes over both, as neither is a
    // regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (what == PrivateFile::create) flags |= O_CREAT;
    const int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) return;
    tighten(fd, S_IFREG);
    close_quietly(fd);
}

}  // namespace tavrino::platform
