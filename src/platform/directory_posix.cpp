/*
 * Carries out handle-relative file operations with POSIX calls. Single names pass
 * is_single_component and go to the *at calls on the directory's descriptor, while paths of
 * several components go through open_beneath, which hands back a descriptor the caller must close
 * or wrap. Failures travel as errno values, plus one private code for an escaping path, until
 * error_text turns them into messages; cleanup paths that report errno copy it before closing,
 * since close may overwrite it. A listing runs on a descriptor of its own, so its position is
 * independent of the directory it came from.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/directory.h"

namespace tavrino::platform {
namespace fs = std::filesystem;
namespace {

// Our own code, beside the system's, for "the path leads out through a link".
constexpr int kEscapes = -1;

// errno values are positive, so the -1 of kEscapes cannot collide with one; it has to be caught
// here because strerror has no text for it.
std::string error_text(int error) {
    return error == kEscapes ? std::string(kLeadsOutside) : std::string(std::strerror(error));
}

// An entry that cannot be looked up counts as no link. Both callers ask only after an open has
// failed, to choose the error text; the refusal itself comes from O_NOFOLLOW, as the entry could
// change between a check and an open.
bool is_link_at(int dir, const char* name) {
    struct stat info {};
    return ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A signal can interrupt an open before it completes, which is no failure of the file, so the call
// is repeated. `mode` matters only when `flags` holds O_CREAT.
int retry_open(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_single_component(std::string_view name) {
    // A null byte is refused because the name later travels as a C string: "a\0b" would pass as
    // one name but act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The components of a relative path; "." skipped. ".." and absolute paths are refused by
// the caller's checks below.
Result<std::vector<std::string>> components_of(const fs::path& relative) {
    if (relative.is_absolute()) return fail(error_text(kEscapes));
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        const std::string text = part.native();
        // Iterating a path with a trailing slash yields an empty last part, so "a/./b/" becomes
        // {"a", "b"}.
        if (text.empty() || text == ".") continue;
        // Refused even where the path would stay inside, as in "a/../b": once "a" may be a link,
        // the meaning of ".." cannot be told from the text.
        if (text == ".." || text.find('\0') != std::string::npos) return fail(error_text(kEscapes));
        parts.push_back(text);
    }
    return parts;
}

// Opens `relative` beneath `dir` with `flags`. openat2 with RESOLVE_BENEATH lets the kernel
// follow links that stay beneath and refuse the rest atomically; where it is missing
// (older kernels, seccomp filters) each component is opened in turn without following
// links, which refuses every link on the way.
int open_beneath(int dir, const fs::path& relative, int flags, mode_t mode, int& error) {
    auto parts = components_of(relative);
    if (!parts) {
        error = kEscapes;
        return -1;
    }
    // An empty path or "." means the directory itself. The result is a fresh descriptor, so the
    // caller can close it without closing `dir`; the creation flags are dropped because the
    // directory already exists.
    if (parts->empty()) {
        const int fd = retry_open(dir, ".", (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
        if (fd < 0) error = errno;
        return fd;
    }
#if defined(__linux__) && defined(SYS_openat2)
    {
        std::string joined;
        for (const std::string& part : *parts) {
            if (!joined.empty()) joined += '/';
            joined += part;
        }
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        // openat2 rejects a nonzero mode with EINVAL when nothing is to be created, unlike openat,
        // which ignores it.
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd;
        do {
            // EAGAIN means the kernel could not rule out an escape because of a rename or mount
            // happening at the same time; trying again resolves the path afresh.
            fd = ::syscall(SYS_openat2, dir, joined.c_str(), &how, sizeof how);
        } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
        if (fd >= 0) return static_cast<int>(fd);
        // ENOSYS is a kernel without the call and EPERM is what a filter commonly answers; both
        // fall through to the walk below. Other errors are final, so a refused path is not tried a
        // second way.
        if (errno != ENOSYS && errno != EPERM) {
            // EXDEV: the path would leave the directory; ELOOP: a magic link.
            error = errno == EXDEV || errno == ELOOP ? kEscapes : errno;
            return -1;
        }
    }
#endif
    int current = dir;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const bool last = i + 1 == parts->size();
        // The caller's flags apply to the last component alone; those before it are opened as
        // plain directories. For "a/b/f", "a" and "b" are opened read-only and "f" with `flags`.
        const int step_flags = last ? (flags | O_NOFOLLOW | O_CLOEXEC)
                                    : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int next = retry_open(current, (*parts)[i].c_str(), step_flags, mode);
        // Copied at once, because the link check and the close below may both change errno. A link
        // refused by O_NOFOLLOW can show up as ELOOP or ENOTDIR, so the entry itself is looked at
        // to report it as an escape.
        int saved = errno;
        if (next < 0 && is_link_at(current, (*parts)[i].c_str())) saved = kEscapes;
        // Each intermediate directory is closed once its child is open or has failed; `dir`
        // belongs to the caller and stays open.
        if (current != dir) ::close(current);
        if (next < 0) {
            error = saved;
            return -1;
        }
        current = next;
    }
    return current;
}

// Removes one entry relative to an open parent, recursing through descriptors rather than paths,
// so renaming a parent does not redirect the walk. Each level keeps a descriptor open until its
// children are done, so depth costs descriptors as well as stack.
Status remove_tree_at(int dir, const std::string& name, int depth) {
    // Tried as a non-directory first: this removes files and links in one step, without asking the
    // kind beforehand. An entry already gone counts as removed.
    if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    // Linux answers EISDIR for a directory, POSIX names EPERM. EPERM can also concern a file that
    // may not be deleted; the O_DIRECTORY open below then fails and supplies the error.
    if (errno != EISDIR && errno != EPERM) return fail(error_text(errno));
    // A directory: opened without following a link, so that one swapped in meanwhile is
    // not entered.
    if (depth > 4096) return fail(error_text(ELOOP));
    const int fd = retry_open(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Status{} : Status(fail(error_text(errno)));
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return fail(error_text(error));
    }
    // Names are collected before anything is deleted, since removing entries during readdir leaves
    // it unspecified what the rest of the listing returns.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view child = entry->d_name;
        if (child != "." && child != "..") names.emplace_back(child);
    }
    Status result;
    for (const std::string& child : names) {
        // A child that fails does not stop its siblings: as much as possible is removed, and the
        // first error is the one returned.
        if (auto removed = remove_tree_at(::dirfd(stream), child, depth + 1); !removed && result) {
            result = removed;
        }
    }
    ::closedir(stream);
    // After a failed child the directory is usually not empty and this fails too; testing `result`
    // keeps the child's error, which tells the real cause.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && result) {
        result = fail(error_text(errno));
    }
    return result;
}

}  // namespace

Result<Directory> Directory::open(const fs::path& path) {
    const int fd = retry_open(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error_text(errno));
    return Directory(fd);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

Result<Directory> Directory::child(std::string_view name, Missing missing) const {
    if (!is_single_component(name)) return fail(error_text(EINVAL));
    const std::string text(name);
    int fd = retry_open(fd_, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && missing == Missing::create) {
        // EEXIST is accepted because someone else may have created the entry since the failed
        // open. What it is gets decided by the second open, which still refuses a link or a file.
        if (::mkdirat(fd_, text.c_str(), 0700) != 0 && errno != EEXIST) return fail(error_text(errno));
        fd = retry_open(fd_, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return fail(error_text(is_link_at(fd_, text.c_str()) ? kEscapes : errno));
    return Directory(fd);
}

// An empty path or "." gives a second, independent handle on this same directory.
Result<Directory> Directory::beneath(const fs::path& relative) const {
    int error = 0;
    const int fd = open_beneath(fd_, relative, O_RDONLY | O_DIRECTORY, 0, error);
    if (fd < 0) return fail(error_text(error));
    return Directory(fd);
}

EntryKind Directory::kind_of(std::string_view name) const {
    // An unusable name is reported as missing, as is any entry whose status cannot be read, so
    // `missing` does not prove that the name is free.
    if (!is_single_component(name)) return EntryKind::missing;
    struct stat info {};
    if (::fstatat(fd_, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::missing;
    }
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    if (S_ISREG(info.st_mode)) return EntryKind::regular;
    return EntryKind::other;
}

Result<std::vector<std::pair<std::string, EntryKind>>> Directory::entries() const {
    auto listing = DirectoryListing::of(*this);
    TAVRINO_TRY(listing);
    // An entry removed between listing and lookup stays in the result with kind `missing`.
    std::vector<std::pair<std::string, EntryKind>> found;
    // Each kind as it is now, looked up again, rather than as the listing last saw it.
    while (const auto entry = listing->next()) found.emplace_back(entry->name, kind_of(entry->name));
    return found;
}

Result<Directory::FileStamp> Directory::stamp_of(const fs::path& relative) const {
    int error = 0;
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal. The kind is checked afterwards on
    // the open descriptor, so it concerns the very file that was opened.
    const int fd = open_beneath(fd_, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
    if (fd < 0) return fail(error_text(error));
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok) return fail(error_text(saved));
    if (!S_ISREG(info.st_mode)) return fail(error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    // Seconds are widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Expected<std::string, Directory::ReadFailure> Directory::read_file(const fs::path& relative,
                                                                    std::uint64_t max_bytes) const {
    using Failure = Unexpected<ReadFailure>;
    int error = 0;
    const int fd = open_beneath(fd_, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
    if (fd < 0) return Failure(ReadFailure{error_text(error)});
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return Failure(ReadFailure{error_text(saved)});
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure(ReadFailure{error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)});
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) {
        ::close(fd);
        return Failure(ReadFailure{error_text(EFBIG), true, size});
    }
    std::string bytes;
    // The size from fstat is only a first guess: reading goes on until end of file, so a file that
    // shrinks or grows within the limit comes back as read.
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (true) {
        // One byte more than the limit tells a file that grew since fstat.
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                ::close(fd);
                return Failure(ReadFailure{error_text(EFBIG), true, bytes.size()});
            }
            // The buffer grows by 64 KiB but stops at `max_bytes` + 1. With a limit of 100 and a
            // file of 100 bytes it becomes 101: a read of 0 ends the loop with success, while a
            // read of 1 fills it and the check above reports too large, with 101 as the size.
            bytes.resize(bytes.size() + 65536 > max_bytes + 1 ? max_bytes + 1 : bytes.size() + 65536);
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            return Failure(ReadFailure{error_text(saved)});
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail, which would otherwise be returned as zero bytes.
    bytes.resize(filled);
    return bytes;
}

Status Directory::write_file_atomically(std::string_view name, std::string_view temp_name,
                                        std::string_view contents) const {
    if (!is_single_component(name) || !is_single_component(temp_name)) {
        return fail(error_text(EINVAL));
    }
    const std::string target(name);
    const std::string temp(temp_name);
    // The file replaced keeps its read, write and execute bits (not set-id ones: new
    // contents do not inherit a privilege); a new one gets the usual 0666 & umask.
    struct stat old {};
    // Links are not followed here, so a link called `name` counts as new and its target's
    // permissions are not taken over.
    const bool replacing = ::fstatat(fd_, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    // O_EXCL refuses a `temp_name` that already exists, link or not, and that entry is left alone
    // because the function returns before the cleanup. When replacing, the file starts at 0600 so
    // that it is not open to others before fchmod sets the old bits.
    const int fd = retry_open(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              replacing ? 0600 : 0666);
    if (fd < 0) return fail(error_text(errno));
    std::size_t written = 0;
    int error = 0;
    // fchmod is not subject to the umask, so the old bits are restored exactly; it runs before any
    // content is written.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0) error = errno;
    while (error == 0 && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so this must succeed before the
    // rename. An earlier error is kept, and EINTR is not treated as a failed write.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    // The rename comes last, when the contents are fully written; until then `name` still shows
    // the old file.
    if (error == 0 && ::renameat(fd_, temp.c_str(), fd_, target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(fd_, temp.c_str(), 0);
        return fail(error_text(error));
    }
    return {};
}

Status Directory::append_to_file(std::string_view name, std::string_view text) const {
    if (!is_single_component(name)) return fail(error_text(EINVAL));
    // O_NONBLOCK makes a named pipe without a reader fail at once instead of waiting. O_APPEND
    // places each write at the current end of the file, even if another process has extended it.
    const int fd = retry_open(fd_, std::string(name).c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(error_text(EINVAL));
    }
    std::size_t written = 0;
    // A write may take only part of the text, so it continues from `written`. An error midway
    // leaves the part already appended in the file.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            return fail(error_text(saved));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

Status Directory::move(std::string_view name, const Directory& to, std::string_view to_name) const {
    if (!is_single_component(name) || !is_single_component(to_name)) return fail(error_text(EINVAL));
    // An existing file at `to_name` is replaced, as rename does; between two file systems the call
    // fails, with no fallback to copying.
    if (::renameat(fd_, std::string(name).c_str(), to.fd_, std::string(to_name).c_str()) != 0) {
        return fail(error_text(errno));
    }
    return {};
}

Status Directory::remove_tree(std::string_view name) const {
    // Rejecting "." and ".." here keeps the removal from reaching this directory itself or its
    // parent. A name that does not exist succeeds.
    if (!is_single_component(name)) return fail(error_text(EINVAL));
    return remove_tree_at(fd_, std::string(name), 0);
}

std::optional<Directory::Identity> Directory::identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<Directory::FileRead> Directory::read_into(const char* name, std::uint64_t max_bytes,
                                                        std::span<char> buffer, Growth growth) const {
    // The null test must come first, since a string_view cannot be built from a null pointer.
    if (name == nullptr || !is_single_component(name)) return std::nullopt;
    const int fd = retry_open(fd_, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    FileRead read{static_cast<std::uint64_t>(info.st_size), 0};
    const std::uint64_t wanted = read.size + (growth == Growth::notice ? 1 : 0);
    // For a file of 10 bytes and a buffer of 64, `notice` sets the limit to 11: `got` of 11 means
    // it grew, 10 that it did not. With a buffer of 10 or less there is no room for the extra
    // byte, and growth goes unseen.
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, buffer.size()));
    bool ok = true;
    while (read.got < limit) {
        const ssize_t n = ::read(fd, buffer.data() + read.got, limit - read.got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // End of file before the limit is no failure: a file that shrank returns with `got` below
        // `size`. Only a read error discards the result.
        if (n <= 0) break;
        read.got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return read;
}

Result<DirectoryListing> DirectoryListing::of(const Directory& dir) {
    // Opening "." again gives a separate read position; a duplicated descriptor would share it,
    // and two listings of one directory would then disturb each other.
    const int fd = retry_open(dir.native_handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error_text(errno));
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return fail(error_text(error));
    }
    return DirectoryListing(stream);
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        // closedir also closes the descriptor under the stream, so no separate close is needed.
        if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

DirectoryListing::~DirectoryListing() {
    if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
}

std::optional<DirectoryListing::Entry> DirectoryListing::next() {
    auto* stream = static_cast<DIR*>(stream_);
    // A moved-from listing has no stream and behaves like one that has ended.
    if (stream == nullptr) return std::nullopt;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        // Compared byte by byte, stopping at the terminator: ".git" and "..a" are kept, only "."
        // and ".." are skipped.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        EntryKind kind = EntryKind::other;
        switch (entry->d_type) {
            case DT_DIR: kind = EntryKind::directory; break;
            case DT_REG: kind = EntryKind::regular; break;
            case DT_LNK: kind = EntryKind::link; break;
            case DT_UNKNOWN: {
                // Some file systems do not say: ask, without following a link.
                struct stat info {};
                // This continues the outer loop, not the switch: an entry that vanished since it
                // was listed is skipped.
                if (::fstatat(::dirfd(stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                kind = S_ISDIR(info.st_mode)   ? EntryKind::directory
                       : S_ISREG(info.st_mode) ? EntryKind::regular
                       : S_ISLNK(info.st_mode) ? EntryKind::link
                                               : EntryKind::other;
                break;
            }
            default: break;
        }
        // `name` points into the stream's own storage, so a caller that keeps it must copy it
        // before calling next again or destroying the listing.
        return Entry{name, kind};
    }
    return std::nullopt;
}

}  // namespace tavrino::platform
