#pragma once
// Where a path really leads once every link on the way is followed. The workspace guard
// decides with these whether a path stays inside a folder, so they must see every kind of
// link the system follows: on Windows that is symbolic links and also junctions (and the
// other name-surrogate reparse points), which the standard library's `canonical` and
// `is_symlink` do not treat as links there.
#include <filesystem>

#include "lib/result.h"

namespace tavrino::platform {

// The absolute path the existing `path` leads to, every link followed and "." and ".."
// resolved, as `std::filesystem::canonical` gives it on Linux. On Windows the result is a
// drive path ("C:\..."), or a "\\server\share\..." path for a network location. Fails
// with the system's text when the path does not exist or cannot be opened.
[[nodiscard]] Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// The same for a path whose end may not exist yet: its longest existing prefix resolved
// as above, then the rest of its names appended, "." and ".." folded away as text (as
// `std::filesystem::weakly_canonical` does).
[[nodiscard]] Result<std::filesystem::path> resolve_links_weakly(const std::filesystem::path& path);

// A link itself (not followed): a symbolic link, or on Windows a junction or any other
// reparse point that stands for another name. False when the path does not exist.
[[nodiscard]] bool is_link(const std::filesystem::path& path);

}  // namespace tavrino::platform
