#pragma once
#include <filesystem>
#include <string_view>

namespace tavrino::platform {

// The per-user folder for the application's own data, named after `bundle_id`:
// `$XDG_DATA_HOME/<id>` (when set and absolute), else `$HOME/.local/share/<id>`. When
// neither can be resolved, the current working directory.
[[nodiscard]] std::filesystem::path app_data_dir(std::string_view bundle_id);

// The application's data (task logs hold whatever agents printed) is for its user alone.
//
// Creates `dir`, with any missing parents, so that only the user can enter it: a new
// folder is made owner-only (0700 on POSIX) and an existing one that other users could
// enter, left by an older version, is tightened. The folders above it keep their modes.
// The current directory ("."), the fallback when no data folder can be resolved, is the
// user's own business and is left as it is. Failures are ignored: opening the files in it
// reports a real problem.
void prepare_private_dir(const std::filesystem::path& dir);

enum class PrivateFile {
    create,         // create it, empty, when missing
    existing_only,  // leave a missing file missing
};

// Makes `file` readable and writable by its user alone (0600 on POSIX): created that way
// when missing (if asked), and tightened when it exists with looser permissions. A file
// of another user is left alone. Failures are ignored.
void make_private_file(const std::filesystem::path& file, PrivateFile what);

}  // namespace tavrino::platform
