#include "db/file_index.h"

namespace tavrino::db {

std::string_view strip_trailing_separators(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
        folder.remove_suffix(1);
    }
    return folder;
}

std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

Result<std::int64_t> clear_folder_index(db::Connection& conn, std::string_view folder) {
    const std::string_view stripped = strip_trailing_separators(folder);
    const std::string slash_prefix = escape_like(std::string(stripped) + "/");
    const std::string backslash_prefix = escape_like(std::string(stripped) + "\\");

    auto stmt = conn.prepare(
        "DELETE FROM file_index WHERE path = ?1 OR path LIKE ?2 || '%' ESCAPE '\\' OR path LIKE "
        "?3 || '%' ESCAPE '\\'");
    TAVRINO_TRY(stmt);
    stmt->bind(1, stripped).bind(2, slash_prefix).bind(3, backslash_prefix);
    TAVRINO_TRY(stmt->run());
    return conn.changes();
}

}  // namespace tavrino::db
