#pragma once
// Rows of the full-text table `file_index` that belong to one workspace folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace tavrino::db {

// Folder text without its trailing '/' and '\' characters.
[[nodiscard]] std::string_view strip_trailing_separators(std::string_view folder);

// Escapes '\', '%' and '_' (in that order) for a LIKE ... ESCAPE '\' pattern.
[[nodiscard]] std::string escape_like(std::string_view text);

// Deletes the folder's own row and every row under it (with either separator), matching
// the folder name literally. Returns the number of rows removed.
[[nodiscard]] Result<std::int64_t> clear_folder_index(Connection& conn, std::string_view folder);

}  // namespace tavrino::db
