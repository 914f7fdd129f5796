#pragma once
// The explorer's file commands, each confined to its workspace by the path guard.
#include <filesystem>
#include <string_view>

#include "bridge/command.h"

namespace tavrino::workspace {

// Replaces `target` with `contents` through a temporary file in the same directory, so
// that a reader sees the old file or the new one, never a mix. `temp_name` is the
// temporary file's name; it is removed again on failure.
[[nodiscard]] Status write_atomically(const std::filesystem::path& target,
                                      std::string_view temp_name, std::string_view contents);

// The whole file as UTF-8 text; a missing file or an unreadable one gives the system's
// error text, bytes that are not UTF-8 their own message.
[[nodiscard]] Result<std::string> read_text_file(const std::filesystem::path& path);

Result<json> handle_read_dir(AppContext& ctx, const Args& args);
Result<json> handle_read_file(AppContext& ctx, const Args& args);
Result<json> handle_write_file(AppContext& ctx, const Args& args);
// The size and last change (milliseconds since the epoch, fractional) of a file, resolved as
// `read_file` does: what the editor compares before saving over a file it read earlier.
Result<json> handle_stat_file(AppContext& ctx, const Args& args);

}  // namespace tavrino::workspace
