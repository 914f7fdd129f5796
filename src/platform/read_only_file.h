#pragma once
// A file opened for reading by a server that must never hang on what it opens: only
// regular files are accepted, and opening does not block (a named pipe would otherwise
// wait for a writer forever).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/result.h"

namespace tavrino::platform {

class ReadOnlyFile {
  public:
    // Fails with the system's error text; a directory, pipe, socket or device fails too.
    [[nodiscard]] static Result<ReadOnlyFile> open(const std::filesystem::path& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // The size when it was opened.
    [[nodiscard]] std::uint64_t size() const { return size_; }

    // Reads the next bytes; 0 at end of file.
    [[nodiscard]] Result<std::size_t> read(std::span<char> into);

    struct Sent {
        std::size_t bytes = 0;
        // The socket cannot take more now; wait until it is writable and call again.
        bool would_block = false;
    };
    // Sends up to `count` bytes from `offset` to a connected, non-blocking socket (its
    // native handle) without copying them through this process. No bytes and no
    // would_block: the file ended before `offset`.
    [[nodiscard]] Result<Sent> send_to_socket(std::intptr_t socket, std::uint64_t offset,
                                              std::size_t count);

  private:
    ReadOnlyFile() = default;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace tavrino::platform
