/*
 * Opens a regular file, notes its size, and hands out its bytes either in sequence through read()
 * or from a given offset straight to a socket. The object owns one descriptor, and a moved-from
 * object holds -1, so it is closed once. Both ways of reading retry when a signal interrupts them.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only_file.h"
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrino::platform {

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    int fd;
    do {
        // The file type is known only after fstat, so the flags must suit whatever the path names:
        // O_NOCTTY keeps a terminal from becoming our controlling terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // fstat succeeded, so errno says nothing here and the code is picked by type.
        return fail(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    }
    ReadOnlyFile file;
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // The old descriptor goes before the new one is taken; the self check keeps an object from
        // closing its own file.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> ReadOnlyFile::read(std::span<char> into) {
    while (true) {
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(std::strerror(errno));
    }
}

Result<ReadOnlyFile::Sent> ReadOnlyFile::send_to_socket(std::intptr_t socket, std::uint64_t offset,
                                                        std::size_t count) {
    const int out = static_cast<int>(socket);
    while (true) {
#if defined(__linux__)
        // sendfile advances this copy and not the file's own position, so read() is undisturbed. A
        // send may be short: if 40000 of 200000 bytes go out from offset 0, the caller continues
        // at 40000.
        off_t position = static_cast<off_t>(offset);
        const ssize_t n = ::sendfile(out, fd_, &position, count);
#else
        // Without sendfile: one bounded read and send.
        std::array<char, 65536> chunk;
        ssize_t n =
            ::pread(fd_, chunk.data(), std::min(count, chunk.size()), static_cast<off_t>(offset));
        // At end of file pread gives 0 and the send is skipped, which reports no bytes and no
        // would_block.
        if (n > 0) n = ::send(out, chunk.data(), static_cast<std::size_t>(n), 0);
#endif
        if (n >= 0) return Sent{static_cast<std::size_t>(n), false};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent{0, true};
        return fail(std::strerror(errno));
    }
}

}  // namespace tavrino::platform
