#include "commands/workspace/file_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "commands/workspace/path_guard.h"
#include "lib/utf8.h"
#include "lib/uuid.h"

namespace tavrino::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kDefaultDepth = 10;
constexpr std::uint64_t kMaxDepth = 10;
constexpr std::string_view kSkippedNames[] = {".git",   "dist",           ".dist",
                                              "target", "node_modules",   ".tavrino-backup",
                                              ".tavrino-worktrees"};

json list_directory(const fs::path& dir, std::uint64_t level, std::uint64_t max_depth) {
    json entries = json::array();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const std::string name = to_utf8_lossy(entry.path().filename().native());
        if (std::find(std::begin(kSkippedNames), std::end(kSkippedNames), name) !=
            std::end(kSkippedNames)) {
            continue;
        }
        std::error_code type_ec;
        // Links are never followed: a link to a directory is shown as a leaf.
        const bool is_dir = entry.symlink_status(type_ec).type() == fs::file_type::directory;
        json children = nullptr;
        if (is_dir && level + 1 < max_depth) children = list_directory(entry.path(), level + 1, max_depth);
        entries.push_back({{"name", name},
                           {"path", to_utf8_lossy((dir / entry.path().filename()).native())},
                           {"is_dir", is_dir},
                           {"children", std::move(children)}});
    }
    return entries;
}

Result<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(std::strerror(errno));
    return bytes;
}

}  // namespace

Status write_atomically(const fs::path& target, std::string_view temp_name,
                        std::string_view contents) {
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const fs::path temp = dir / temp_name;
    std::error_code ignored;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::string error = std::strerror(errno);
            fs::remove(temp, ignored);
            return fail(error);
        }
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            std::string error = std::strerror(errno);
            out.close();
            fs::remove(temp, ignored);
            return fail(error);
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ignored);
        return fail(ec.message());
    }
    return {};
}

Result<json> handle_read_dir(AppContext&, const Args& args) {
    auto resolved = resolve_file_argument(args.get<std::string>("path"),
                                          args.opt<std::string>("root"));
    if (!resolved) return fail(resolved.error());
    const std::uint64_t depth = std::clamp<std::uint64_t>(
        args.opt<std::uint64_t>("depth").value_or(kDefaultDepth), 1, kMaxDepth);
    return list_directory(fs::path(*resolved), 0, depth);
}

Result<std::string> read_text_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail(std::strerror(EISDIR));
    auto bytes = read_bytes(path);
    if (!bytes) return fail(bytes.error());
    if (!is_valid_utf8(*bytes)) {
        return fail("Não é possível ler o arquivo: contém dados binários ou codificação UTF-8 inválida");
    }
    return bytes;
}

Result<json> handle_read_file(AppContext&, const Args& args) {
    auto resolved = resolve_file_argument(args.get<std::string>("path"),
                                          args.opt<std::string>("root"));
    if (!resolved) return fail(resolved.error());
    auto text = read_text_file(*resolved);
    if (!text) return fail(text.error());
    return json(std::move(*text));
}

Result<json> handle_write_file(AppContext&, const Args& args) {
    auto resolved = resolve_file_argument(args.get<std::string>("path"),
                                          args.opt<std::string>("root"));
    if (!resolved) return fail(resolved.error());
    const fs::path target(*resolved);
    const std::string name = target.filename().native();
    const std::string temp_name =
        ".tmp." + new_uuid_v4() + "." + (is_valid_utf8(name) && !name.empty() ? name : "file");
    if (auto st = write_atomically(target, temp_name, args.get<std::string>("contents")); !st) {
        return fail(st.error());
    }
    return json(nullptr);
}

}  // namespace tavrino::workspace
