#pragma once
// What replacing the program with a newer build needs from the operating system: which
// build this is (its release platform), which file it runs from, and swapping that file
// for a new one so that at every moment the old or the new program is there, whole.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::platform {

// The name releases give this build's system and processor: "linux-x86_64",
// "linux-aarch64", "windows-x86_64"; empty for a combination releases are not made for.
[[nodiscard]] std::string_view release_platform();

// The file this process runs from, links resolved.
[[nodiscard]] Result<std::filesystem::path> running_executable();

// Why a file cannot be replaced by us.
enum class ReplaceRefusal {
    // It lies where the system's package manager keeps its programs (/usr outside
    // /usr/local): it is updated through the package manager, never behind its back.
    system_managed,
    // Its folder cannot be written by this user (permissions, a read-only file system).
    not_writable,
    // Anything else: missing, not a regular file, an input/output error.
    failed,
};
struct ReplaceError {
    ReplaceRefusal reason = ReplaceRefusal::failed;
    // The system's text (with the path it concerns), for the message shown to the user.
    std::string detail;
};

// A new version of an existing regular file, written beside it as a temporary file and
// moved over it in one step. Until `commit` succeeds the target and everything around it
// are as they were: the temporary file is removed on every failure and when this object
// goes away uncommitted.
class StagedReplacement {
  public:
    // Checks `target` can be replaced and creates the temporary file (user-only until
    // commit) in its folder.
    [[nodiscard]] static Expected<StagedReplacement, ReplaceError> begin(
        const std::filesystem::path& target);

    StagedReplacement(StagedReplacement&& other) noexcept;
    StagedReplacement& operator=(StagedReplacement&&) = delete;
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;
    ~StagedReplacement();

    // Appends to the new version.
    [[nodiscard]] Status write(std::string_view bytes);
    // Everything written so far, read back from the file; fails past `max_bytes`.
    [[nodiscard]] Result<std::string> read_back(std::uint64_t max_bytes) const;

    // Flushes the new version to the disk, gives it the target's permission bits (set-id
    // bits excepted), keeps the target under `backup_name` in the same folder (a file
    // already there under that name is left as it is), moves the new version over the
    // target and flushes the folder. On failure nothing has changed.
    [[nodiscard]] Status commit(std::string_view backup_name);

  private:
    StagedReplacement(int folder_fd, int file_fd, std::string target_name, std::string temp_name)
        : folder_fd_(folder_fd),
          file_fd_(file_fd),
          target_name_(std::move(target_name)),
          temp_name_(std::move(temp_name)) {}
    void discard() noexcept;

    int folder_fd_ = -1;
    int file_fd_ = -1;
    std::string target_name_;
    std::string temp_name_;
    std::uint64_t written_ = 0;
};

// Removes the temporary files replacements of `target` left behind when the program that
// wrote them died before finishing. Never fails.
void remove_abandoned_replacements(const std::filesystem::path& target);

}  // namespace tavrino::platform
