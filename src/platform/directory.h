#pragma once
// A directory held open by handle, and the file operations the program performs inside a
// workspace through it. A workspace comes from anyone: between checking a path and using
// it, a directory on the way may be swapped for a link that leads elsewhere. Everything
// here works relative to an open handle and never lets a link, or a rename happening at the
// same time, carry a read, write or removal outside the directory it started from.
#include <cstdint>
#include <compare>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tavrino::platform {

enum class Missing {
    fail,    // a missing directory is an error
    create,  // a missing directory is created (mode 0700 & umask for our own folders)
};

// The error text of an operation refused because a link on the way leads elsewhere (or,
// for `child`, because a link stands where a directory was expected).
inline constexpr std::string_view kLeadsOutside = "link leads outside the directory";

enum class EntryKind { missing, directory, link, regular, other };

class Directory {
  public:
    // Opens a directory by its path. Links on the way are followed: the path itself was
    // chosen by the user and checked before.
    [[nodiscard]] static Result<Directory> open(const std::filesystem::path& path);

    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    // The directory `name` (one component) inside this one, never through a link: a link
    // in its place fails, whatever it points at.
    [[nodiscard]] Result<Directory> child(std::string_view name, Missing missing) const;

    // The directory at `relative` (components separated by '/') beneath this one. Links
    // that stay beneath are followed where the system can prove it (Linux 5.6 and later);
    // elsewhere any link on the way fails. Never leaves this directory.
    [[nodiscard]] Result<Directory> beneath(const std::filesystem::path& relative) const;

    // What `name` is, without following a link.
    [[nodiscard]] EntryKind kind_of(std::string_view name) const;

    // The names in this directory (without "." and ".."), with their kinds.
    [[nodiscard]] Result<std::vector<std::pair<std::string, EntryKind>>> entries() const;

    // The whole contents of the regular file `relative` beneath this directory, at most
    // `max_bytes` long; a larger file fails with `too_large` set. Opening never blocks (a
    // named pipe is refused, not waited on) and only regular files are read.
    struct ReadFailure {
        std::string message;
        bool too_large = false;
        std::uint64_t size = 0;
    };
    [[nodiscard]] Expected<std::string, ReadFailure> read_file(
        const std::filesystem::path& relative, std::uint64_t max_bytes) const;

    // What the editor needs to tell whether a regular file changed since it was read: its
    // size and the time of its last change, in nanoseconds since the epoch. Opened like
    // `read_file` (beneath this directory, regular files only).
    struct FileStamp {
        std::uint64_t size = 0;
        std::int64_t modified_ns = 0;
    };
    [[nodiscard]] Result<FileStamp> stamp_of(const std::filesystem::path& relative) const;

    // Writes `contents` to the temporary file `temp_name` in this directory, then renames it
    // over `name`, so that `name` is either unchanged or wholly replaced. A link named
    // `name` is replaced, not followed. A regular file replaced keeps its permissions (an
    // executable script stays executable). The temporary file is removed on failure.
    [[nodiscard]] Status write_file_atomically(std::string_view name, std::string_view temp_name,
                                               std::string_view contents) const;

    // Appends `text` to the file `name`, creating it when absent; a link in its place fails.
    [[nodiscard]] Status append_to_file(std::string_view name, std::string_view text) const;

    // Moves `name` to `to_name` inside `to` (same file system).
    [[nodiscard]] Status move(std::string_view name, const Directory& to,
                              std::string_view to_name) const;

    // Removes `name` and, when it is a directory, everything in it. Links are removed as
    // links, never followed; a directory swapped for a link while the walk runs is not
    // entered.
    [[nodiscard]] Status remove_tree(std::string_view name) const;

    // ---- For the searches that read whole trees: no allocation per entry or file.

    // This directory's identity on its file system, to tell a directory met twice during a
    // walk (one moved meanwhile); nothing when the system cannot say.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t node = 0;
        auto operator<=>(const Identity&) const = default;
    };
    [[nodiscard]] std::optional<Identity> identity() const;

    // Reads the regular file `name` (one component of this directory, never through a link,
    // never waiting on a pipe) into `buffer` when its size is at most `max_bytes`: as many
    // bytes as it had when opened, or one more to notice a file still growing, at most
    // `buffer`'s size. Nothing when it is missing, not a regular file, too large or
    // unreadable.
    enum class Growth { ignore, notice };
    struct FileRead {
        std::uint64_t size = 0;  // when opened
        std::size_t got = 0;     // bytes now in the buffer
    };
    [[nodiscard]] std::optional<FileRead> read_into(const char* name, std::uint64_t max_bytes,
                                                    std::span<char> buffer, Growth growth) const;

    [[nodiscard]] int native_handle() const { return fd_; }

  private:
    explicit Directory(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The entries of a directory one by one, in the system's listing order, with the kind the
// listing gives (a status call only where it gives none); links are reported as links,
// never followed.
class DirectoryListing {
  public:
    // A listing of `dir` of its own (`dir` stays usable, for its children and files).
    [[nodiscard]] static Result<DirectoryListing> of(const Directory& dir);

    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    struct Entry {
        const char* name;  // valid until the next call
        EntryKind kind;
    };
    // The next entry ("." and ".." left out); nothing at the end.
    [[nodiscard]] std::optional<Entry> next();

  private:
    explicit DirectoryListing(void* stream) : stream_(stream) {}
    void* stream_ = nullptr;
};

}  // namespace tavrino::platform
