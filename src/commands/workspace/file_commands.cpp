/*
 * Serves the workspace's directory listing, file reads, size and time queries, and writes,
 * returning JSON or an error text. The read, stat and write handlers first resolve the path and
 * optional root into a root and a relative part, then open the root and reach the file through
 * that handle. Text passes through one size and UTF-8 check whichever way it is read.
 * read_text_file and write_atomically take no root: they open the parent of the path they are
 * given and work from there.
 */
#include "commands/workspace/file_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <iterator>

#include "commands/workspace/path_guard.h"
#include "lib/utf8.h"
#include "platform/directory.h"
#include "platform/final_path.h"
#include "platform/path_text.h"
#include "platform/secure_random.h"

namespace tavrino::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kDefaultDepth = 10;
// Equal to the default, so a caller's depth can only shorten the walk.
constexpr std::uint64_t kMaxDepth = 10;
// Matched exactly, case included, at every level, and against files as well as directories.
constexpr std::string_view kSkippedNames[] = {".git",   "dist",           ".dist",
                                              "target", "node_modules",   ".tavrino-backup",
                                              ".tavrino-worktrees"};

// Entries keep the order the system yields, which is unspecified. A directory that cannot be
// opened gives an empty array rather than an error, so one unreadable folder does not fail the
// whole tree.
json list_directory(const fs::path& dir, std::uint64_t level, std::uint64_t max_depth) {
    json entries = json::array();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const std::string name = platform::path_text(entry.path().filename());
        if (std::find(std::begin(kSkippedNames), std::end(kSkippedNames), name) !=
            std::end(kSkippedNames)) {
            continue;
        }
        // Kept apart from the iterator's error: an entry whose type cannot be read is still
        // listed, as a leaf.
        std::error_code type_ec;
        // Links are never followed: a link to a directory is shown as a leaf. On Windows
        // a junction reads as a plain directory to the standard library, so the platform
        // layer has the last word.
        const bool is_dir = entry.symlink_status(type_ec).type() == fs::file_type::directory &&
                            !platform::is_link(entry.path());
        // Null means a leaf or a directory at the depth limit; an empty array means the walk went
        // in and had nothing to show. With max_depth 2, level 0 descends (1 < 2) and level 1 does
        // not (2 < 2 fails).
        json children = nullptr;
        if (is_dir && level + 1 < max_depth) children = list_directory(entry.path(), level + 1, max_depth);
        entries.push_back({{"name", name},
                           {"path", platform::path_text(dir / entry.path().filename())},
                           {"is_dir", is_dir},
                           {"children", std::move(children)}});
    }
    return entries;
}

// The editor and the chat read whole files into memory and send them over the bridge;
// past this size a file is refused with a message instead.
constexpr std::uint64_t kMaxReadBytes = 16ull * 1024 * 1024;

// Sizes are shown to one decimal: 17301504 bytes reads as 16.5 MiB, while one byte over the limit
// reads as 16.0 MiB.
std::string describe_read_failure(const platform::Directory::ReadFailure& failure) {
    if (failure.too_large) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f", static_cast<double>(failure.size) / (1024.0 * 1024.0));
        return "Arquivo grande demais para abrir: " + std::string(size) + " MiB (limite de " +
               std::to_string(kMaxReadBytes / (1024 * 1024)) + " MiB)";
    }
    if (failure.message == platform::kLeadsOutside) return kOutsideWorkspace;
    return failure.message;
}

// Invalid UTF-8 is refused, not repaired, so an editor never saves back replacement characters
// over the original bytes.
Result<std::string> checked_text(Expected<std::string, platform::Directory::ReadFailure> bytes) {
    if (!bytes) return fail(describe_read_failure(bytes.error()));
    if (!is_valid_utf8(*bytes)) {
        return fail("Não é possível ler o arquivo: contém dados binários ou codificação UTF-8 inválida");
    }
    // Moved out because returning the contained string directly would copy the whole file.
    return std::move(*bytes);
}

// Swaps the platform layer's marker for the workspace's own message; other errors pass unchanged.
std::string outside_or(const std::string& error) {
    return error == platform::kLeadsOutside ? std::string(kOutsideWorkspace) : error;
}

}  // namespace

Status write_atomically(const fs::path& target, std::string_view temp_name,
                        std::string_view contents) {
    fs::path dir = target.parent_path();
    // A bare name such as notes.txt has an empty parent, which stands for the current directory.
    if (dir.empty()) dir = ".";
    auto directory = platform::Directory::open(dir);
    TAVRINO_TRY(directory);
    if (auto st = directory->write_file_atomically(platform::path_bytes(target.filename()), temp_name, contents);
        !st) {
        return fail(outside_or(st.error()));
    }
    return {};
}

Result<json> handle_read_dir(AppContext&, const Args& args) {
    auto resolved = resolve_file_argument(args.get<std::string>("path"),
                                          args.opt<std::string>("root"));
    TAVRINO_TRY(resolved);
    // A depth of 0 becomes 1, which lists the folder's own entries with null children.
    const std::uint64_t depth = std::clamp<std::uint64_t>(
        args.opt<std::uint64_t>("depth").value_or(kDefaultDepth), 1, kMaxDepth);
    return list_directory(fs::path(*resolved), 0, depth);
}

Result<std::string> read_text_file(const fs::path& path) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    auto directory = platform::Directory::open(dir);
    TAVRINO_TRY(directory);
    return checked_text(directory->read_file(path.filename(), kMaxReadBytes));
}

Result<json> handle_read_file(AppContext&, const Args& args) {
    auto target = resolve_file_target(args.get<std::string>("path"), args.opt<std::string>("root"));
    TAVRINO_TRY(target);
    // Opened beneath the workspace's own handle: a directory on the way swapped for a link
    // since the check cannot lead the read outside.
    auto root = platform::Directory::open(target->root);
    TAVRINO_TRY(root);
    auto text = checked_text(root->read_file(target->relative, kMaxReadBytes));
    TAVRINO_TRY(text);
    return json(std::move(*text));
}

Result<json> handle_stat_file(AppContext&, const Args& args) {
    auto target = resolve_file_target(args.get<std::string>("path"), args.opt<std::string>("root"));
    TAVRINO_TRY(target);
    auto root = platform::Directory::open(target->root);
    TAVRINO_TRY(root);
    auto stamp = root->stamp_of(target->relative);
    if (!stamp) return fail(outside_or(stamp.error()));
    // Dividing as a double keeps the fraction: 1500000 ns becomes 1.5 ms.
    return json{{"size", stamp->size}, {"modified_ms", static_cast<double>(stamp->modified_ns) / 1e6}};
}

Result<json> handle_write_file(AppContext&, const Args& args) {
    auto target = resolve_file_target(args.get<std::string>("path"), args.opt<std::string>("root"));
    TAVRINO_TRY(target);
    const std::string name = platform::path_bytes(target->relative.filename());
    // A path ending in a separator has no file name, so it is reported as a directory.
    if (name.empty()) return fail(std::strerror(EISDIR));
    // The UUID keeps simultaneous writes from sharing a temporary file. The prefix adds 42 bytes,
    // so a 200-byte name gives 242, below the usual 255-byte limit; longer or non-UTF-8 names use
    // "file" here, while the target keeps its real name.
    const std::string temp_name =
        ".tmp." + platform::new_uuid_v4() + "." + (is_valid_utf8(name) && name.size() <= 200 ? name : "file");
    auto root = platform::Directory::open(target->root);
    TAVRINO_TRY(root);
    auto dir = root->beneath(target->relative.parent_path());
    if (!dir) return fail(outside_or(dir.error()));
    if (auto st = dir->write_file_atomically(name, temp_name, args.get<std::string>("contents")); !st) {
        return fail(outside_or(st.error()));
    }
    return json(nullptr);
}

}  // namespace tavrino::workspace
