#pragma once
// Searching a workspace: a full-text index of its text files (built on request, queried with
// ranked snippets) and a plain line search straight over the files on disk.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/command.h"

namespace tavrino::workspace {

// Most files an index run records; a larger workspace is indexed in part.
inline constexpr std::size_t kMaxIndexedFiles = 5000;
// Most files read for the index: larger ones are generated or data, not code to find.
inline constexpr std::size_t kMaxIndexedFileSize = 102400;
// Most words of a query sent to the index.
inline constexpr std::size_t kMaxQueryWords = 20;
// Most lines one line search reports.
inline constexpr std::size_t kMaxGrepResults = 200;
// Largest file the line search reads.
inline constexpr std::size_t kMaxGrepFileSize = 2097152;
// Characters (code points) of a matching line that are reported.
inline constexpr std::size_t kMaxGrepLineChars = 200;

// The FTS5 match expression for what a person typed: every word a quoted literal (so
// that FTS5 operators and punctuation in the query are searched for, never interpreted),
// words without a letter or digit dropped, at most kMaxQueryWords words. Empty when
// nothing searchable is left.
[[nodiscard]] std::string build_match_expression(std::string_view query);

// Name filters of the index walk, on the ASCII-lower-cased name: credential and key files,
// and files that are generated, binary or lock files.
[[nodiscard]] bool is_sensitive_file_name(std::string_view lower_name);
[[nodiscard]] bool is_indexable_file_name(std::string_view lower_name);

// args: folder. Replaces the folder's rows of `file_index` with its text files. -> null
Result<json> handle_index_workspace(AppContext& ctx, const Args& args);
// args: query, folder (optional filter). -> [{path, snippet}], at most five.
Result<json> handle_search_workspace(AppContext& ctx, const Args& args);
// args: folder, query, caseSensitive (optional). -> [{file, line_number, line_text}]
Result<json> handle_search_workspace_grep(AppContext& ctx, const Args& args);
// The line search of a checked folder on `workers` threads (the command uses one per core):
// the same results in the same order whatever their number.
[[nodiscard]] json search_workspace_lines(const std::filesystem::path& folder,
                                          const std::string& query, bool case_sensitive,
                                          unsigned workers);

}  // namespace tavrino::workspace
