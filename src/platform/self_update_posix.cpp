/*
 * Replaces a program file by writing the new version to a temporary file in the same folder and
 * renaming it over the old one. The calls run in order: begin resolves the target and opens the
 * folder and the temporary file, write appends and counts bytes, read_back reads that many again,
 * and commit makes the result visible once. An object that goes away uncommitted deletes its
 * temporary file through discard. What a dead process left behind is found later by the name
 * pattern that begin uses.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/secure_random.h"
#include "platform/self_update.h"

namespace tavrino::platform {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Errors that mean "this user may not change that folder", as opposed to a broken disk.
bool is_write_refusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The system's own programs live under /usr; /usr/local is the administrator's. (With
// merged /usr, /bin and /lib resolve into /usr and are covered too.)
bool inside_system_tree(const fs::path& real) {
    // Expects a path with links already resolved, since only the text is compared. The closing
    // slashes matter: "/usr/local/bin/x" is allowed, while "/usr/localx/y" still counts as the
    // system's.
    const std::string text = real.generic_string();
    return text.starts_with("/usr/") && !text.starts_with("/usr/local/");
}

std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the table. The byte 0xe9 gives 14 and
    // 9, so "e9".
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xf]);
    }
    return out;
}

// The temporary files of a replacement of `name` are ".<name>.update-<16 hex digits>".
std::string temp_prefix(const std::string& name) { return "." + name + ".update-"; }

ReplaceError error_of(ReplaceRefusal reason, std::string detail) {
    return ReplaceError{.reason = reason, .detail = std::move(detail)};
}

}  // namespace

std::string_view release_platform() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#else
    return "";
#endif
}

Result<fs::path> running_executable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
        return fail("o executável em uso não pôde ser encontrado (/proc/self/exe): " +
                    ec.message());
    }
    // Once replaced, the file this process was started from is gone and the kernel names
    // it "<path> (deleted)"; the program now at <path> is the one to replace next.
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string text = self.string();
    if (text.ends_with(kDeleted)) {
        fs::path current = text.substr(0, text.size() - kDeleted.size());
        // With no regular file at the shortened path, the link's text is returned as it was read,
        // suffix included.
        if (fs::is_regular_file(current, ec)) return current;
    }
    return self;
}

Expected<StagedReplacement, ReplaceError> StagedReplacement::begin(const fs::path& target) {
    std::error_code ec;
    // Links are resolved first, so that the temporary file lands beside the real file and the
    // rename replaces that file, not a link to it.
    const fs::path real = fs::canonical(target, ec);
    if (ec)
        return Unexpected(error_of(ReplaceRefusal::failed, target.string() + ": " + ec.message()));
    if (inside_system_tree(real))
        return Unexpected(error_of(ReplaceRefusal::system_managed, real.string()));

    const fs::path folder = real.parent_path();
    const std::string name = real.filename().string();
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        return Unexpected(error_of(
            is_write_refusal(error) ? ReplaceRefusal::not_writable : ReplaceRefusal::failed,
            folder.string() + ": " + system_text(error)));
    }
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        ::close(folder_fd);
        return Unexpected(
            error_of(ReplaceRefusal::failed, real.string() + ": não é um arquivo comum"));
    }

    // Eight bytes become the 16 hex digits that remove_abandoned_replacements counts on; change
    // both together.
    auto random = secure_random_bytes(8);
    if (!random) {
        ::close(folder_fd);
        return Unexpected(error_of(ReplaceRefusal::failed, random.error()));
    }
    std::string temp_name = temp_prefix(name) + hex_of(*random);
    // O_EXCL refuses a name that already exists instead of writing into it, and read access is
    // there for read_back.
    const int file_fd = ::openat(folder_fd, temp_name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file_fd < 0) {
        const int error = errno;
        ::close(folder_fd);
        return Unexpected(error_of(
            is_write_refusal(error) ? ReplaceRefusal::not_writable : ReplaceRefusal::failed,
            folder.string() + ": " + system_text(error)));
    }
    return StagedReplacement(folder_fd, file_fd, name, std::move(temp_name));
}

StagedReplacement::StagedReplacement(StagedReplacement&& other) noexcept
    : folder_fd_(other.folder_fd_),
      file_fd_(other.file_fd_),
      target_name_(std::move(other.target_name_)),
      temp_name_(std::move(other.temp_name_)),
      written_(other.written_) {
    // The moved-from object must own nothing, or its destructor would close these descriptors and
    // delete the temporary file under the new owner. The name is cleared explicitly because a
    // moved-from string may still hold text.
    other.folder_fd_ = -1;
    other.file_fd_ = -1;
    other.temp_name_.clear();
}

StagedReplacement::~StagedReplacement() { discard(); }

// May run twice: the descriptors become -1 and the name empty. The unlink needs the folder's
// descriptor, so that one is closed last.
void StagedReplacement::discard() noexcept {
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = -1;
    if (folder_fd_ >= 0) {
        if (!temp_name_.empty()) (void)::unlinkat(folder_fd_, temp_name_.c_str(), 0);
        ::close(folder_fd_);
    }
    folder_fd_ = -1;
    temp_name_.clear();
}

Status StagedReplacement::write(std::string_view bytes) {
    if (file_fd_ < 0) return fail("o arquivo temporário já foi fechado");
    while (!bytes.empty()) {
        const ssize_t n = ::write(file_fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(temp_name_ + ": " + system_text(errno));
        }
        // A write may take only part: if 60 of 100 bytes go out, the loop goes on with the other
        // 40. After an error, written_ still counts what was taken.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<std::string> StagedReplacement::read_back(std::uint64_t max_bytes) const {
    if (file_fd_ < 0) return fail("o arquivo temporário já foi fechado");
    // Checked before the buffer is allocated, so the limit also bounds memory.
    if (written_ > max_bytes) return fail("arquivo grande demais para ser lido de volta");
    std::string out(static_cast<std::size_t>(written_), '\0');
    std::size_t at = 0;
    while (at < out.size()) {
        // pread leaves the file position alone, so a later write still appends at the end.
        const ssize_t n =
            ::pread(file_fd_, out.data() + at, out.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return fail(temp_name_ + ": " +
                        (n < 0 ? system_text(errno) : std::string("fim inesperado")));
        at += static_cast<std::size_t>(n);
    }
    return out;
}

Status StagedReplacement::commit(std::string_view backup_name) {
    if (file_fd_ < 0 || temp_name_.empty())
        return fail("a substituição já foi concluída ou descartada");
    const std::string backup(backup_name);
    struct stat old {};
    if (::fstatat(folder_fd_, target_name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode)) {
        return fail(target_name_ + ": não é mais um arquivo comum");
    }
    // The same owner where we may set it (an administrator updating a user's copy); as
    // the owner ourselves this changes nothing.
    (void)::fchown(file_fd_, old.st_uid, old.st_gid);
    // Only the permission bits pass: a target of mode 04755 gives 0755.
    if (::fchmod(file_fd_, old.st_mode & 0777) != 0)
        return fail(temp_name_ + ": " + system_text(errno));
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(file_fd_) != 0) return fail(temp_name_ + ": " + system_text(errno));

    bool made_backup = false;
    // A hard link keeps the old file under a second name while the target's name stays in place,
    // so there is no moment without a program.
    if (::linkat(folder_fd_, target_name_.c_str(), folder_fd_, backup.c_str(), 0) == 0) {
        made_backup = true;
    } else if (errno != EEXIST) {
        return fail("a versão atual não pôde ser guardada como " + backup + ": " +
                    system_text(errno));
    }
    if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, target_name_.c_str()) != 0) {
        const int error = errno;
        // Only a backup made by this call is undone; one that was there before stays.
        if (made_backup) (void)::unlinkat(folder_fd_, backup.c_str(), 0);
        return fail(target_name_ + ": " + system_text(error));
    }
    temp_name_.clear();
    // The rename is done either way; flushing the folder only makes it survive a crash
    // of the whole system sooner.
    (void)::fsync(folder_fd_);
    discard();
    return {};
}

void remove_abandoned_replacements(const fs::path& target) {
    std::error_code ec;
    const fs::path real = fs::canonical(target, ec);
    if (ec) return;
    const std::string prefix = temp_prefix(real.filename().string());
    const int folder_fd = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return;
    for (fs::directory_iterator it(real.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For a target named "tool" the prefix ".tool.update-" has 13 characters, so only names of
        // 29 match. A replacement still in progress matches too, so call this when none is under
        // way.
        if (name.size() == prefix.size() + 16 && name.starts_with(prefix)) {
            // By name within the folder, and a link is removed as a link.
            (void)::unlinkat(folder_fd, name.c_str(), 0);
        }
    }
    ::close(folder_fd);
}

}  // namespace tavrino::platform
