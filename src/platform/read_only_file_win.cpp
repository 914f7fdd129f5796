// Winsock's header comes before <windows.h>, which would otherwise bring the old one.
// clang-format off
#include <winsock2.h>
#include "platform/win_support.h"
// clang-format on

#include <algorithm>
#include <array>
#include <utility>

#include "platform/read_only_file.h"

namespace tavrino::platform {

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    // Backup semantics let a directory open too, so that it is told apart from a missing
    // file. Opening a pipe or a device does not wait; they are refused by their type below.
    const HANDLE handle = ::CreateFileW(
        win::long_path(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(win::file_error_text(::GetLastError()));
    win::ScopedHandle owned(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK) return fail("Invalid argument");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return fail(win::last_error_text());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail("Is a directory");
    ReadOnlyFile file;
    file.fd_ = win::from_handle(owned.release());
    file.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::CloseHandle(win::to_handle(fd_));
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::CloseHandle(win::to_handle(fd_));
}

Result<std::size_t> ReadOnlyFile::read(std::span<char> into) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(win::to_handle(fd_), into.data(), wanted, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) return 0;
        return fail(win::file_error_text(error));
    }
    return static_cast<std::size_t>(got);
}

Result<ReadOnlyFile::Sent> ReadOnlyFile::send_to_socket(std::intptr_t socket, std::uint64_t offset,
                                                        std::size_t count) {
    // One bounded read and send. TransmitFile would spare the copy, but on a socket Asio has
    // tied to its completion port a call without an OVERLAPPED of ours would post a
    // completion Asio never asked for, and it has no non-blocking form to say "full, call
    // again"; a plain send on the non-blocking socket does.
    thread_local std::array<char, 64 * 1024> chunk;
    const HANDLE file = win::to_handle(fd_);
    const DWORD wanted = static_cast<DWORD>(std::min(count, chunk.size()));
    if (wanted == 0) return Sent{0, false};

    // A read at `offset` moves the file's position as a side effect; `read` continues from
    // where it was.
    LARGE_INTEGER position{};
    const LARGE_INTEGER zero{};
    const bool kept = ::SetFilePointerEx(file, zero, &position, FILE_CURRENT) != 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const bool read = ::ReadFile(file, chunk.data(), wanted, &got, &at) != 0;
    const DWORD read_error = read ? ERROR_SUCCESS : ::GetLastError();
    if (kept) (void)::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    if (!read) {
        if (read_error == ERROR_HANDLE_EOF) return Sent{0, false};
        return fail(win::file_error_text(read_error));
    }
    if (got == 0) return Sent{0, false};

    const int sent = ::send(static_cast<SOCKET>(socket), chunk.data(), static_cast<int>(got), 0);
    if (sent == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return Sent{0, true};
        return fail(win::error_text(static_cast<DWORD>(error)));
    }
    return Sent{static_cast<std::size_t>(sent), false};
}

}  // namespace tavrino::platform
