#include "commands/workspace/index_search.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "db/file_index.h"
#include "commands/workspace/path_guard.h"
#include "db/database.h"
#include "db/query.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/directory.h"
#include "platform/path_text.h"

namespace tavrino::workspace {
namespace {

using std::string_view_literals::operator""sv;

// Build output, dependencies and caches: large, generated, and never what a person means
// when searching their project. Every dot-directory goes too (.git, .venv, .idea, ...).
constexpr std::string_view kSkippedDirs[] = {"dist",   "venv",         "build", "target",
                                             "vendor", "node_modules", "out",   "__pycache__"};

// Lock files and other generated files whose text would drown real hits.
constexpr std::string_view kSkippedFiles[] = {
    "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "cargo.lock", "composer.lock",
    "gemfile.lock",      "poetry.lock",    "thumbs.db", "id_rsa",     "id_dsa",
    "id_ecdsa",          "id_ed25519"};

// Media, archives, compiled code, fonts, databases, key material and lock or map files.
// "min.js" and "min.css" can never be what follows the last dot; they stay so that this
// list keeps saying what is meant, and the name test catches those files by their suffix.
constexpr std::string_view kSkippedExtensions[] = {
    "png",     "jpg",      "jpeg", "gif", "webp",   "ico",    "bmp",   "tiff", "avif",
    "mp3",     "mp4",      "wav",  "ogg", "m4a",    "flac",   "avi",   "mov",  "mkv",
    "webm",    "wasm",     "node", "exe", "dll",    "so",     "dylib", "bin",  "o",
    "a",       "obj",      "lib",  "pyc", "pyo",    "pyd",    "class", "jar",  "war",
    "aar",     "zip",      "tar",  "gz",  "7z",     "rar",    "bz2",   "xz",   "tgz",
    "zst",     "iso",      "dmg",  "pdf", "doc",    "docx",   "xls",   "xlsx", "ppt",
    "pptx",    "epub",     "ttf",  "otf", "woff",   "woff2",  "eot",   "db",   "sqlite",
    "sqlite3", "sqlitedb", "dump", "pem", "key",    "crt",    "p12",   "pfx",  "keystore",
    "jks",     "env",      "lock", "map", "min.js", "min.css"};

constexpr std::string_view kSensitiveParts[] = {
    ".env.",    "credential", "secret", "service-account", "service_account", "firebase-adminsdk",
    "password", ".pem.",      ".key."};
constexpr std::string_view kSensitivePrefixes[] = {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"};
constexpr std::string_view kSensitiveSuffixes[] = {".pem", ".key",      ".crt", ".cer",
                                                   ".p12", ".pfx",      ".p8",  ".pkcs12",
                                                   ".der", ".keystore", ".jks", ".token"};
constexpr std::string_view kSensitiveNames[] = {
    "auth.json", "vault.json", "token.json", "passwd",      "shadow",
    ".npmrc",    ".netrc",     ".pypirc",    "known_hosts", "authorized_keys"};

constexpr const char* kInsertRow = "INSERT INTO file_index (path, content) VALUES (?1, ?2)";
// FTS5 keeps the terms of rows not yet written in memory and writes them out as a new
// segment whenever they pass `hashsize` (1 MB by default); its automerge then rewrites
// those small segments several times over as they pile up. A workspace's tens of
// megabytes of text fit in 64 MB, so they are written once, as one segment, and the
// optimize after the commit has little or nothing left to merge (on 5000 header files,
// about a quarter less time in all).
// Both settings run inside the transaction, so the table keeps its default whatever
// happens to the transaction.
constexpr const char* kBulkHashSize =
    "INSERT INTO file_index(file_index, rank) VALUES('hashsize', 67108864)";
constexpr const char* kDefaultHashSize =
    "INSERT INTO file_index(file_index, rank) VALUES('hashsize', 1048576)";
constexpr const char* kOptimize = "INSERT INTO file_index(file_index) VALUES('optimize')";
constexpr const char* kSearchAll =
    "SELECT path, snippet(file_index, 1, '<b>', '</b>', '...', 64) FROM file_index "
    "WHERE file_index MATCH ?1 LIMIT 5";
constexpr const char* kSearchInFolder =
    "SELECT path, snippet(file_index, 1, '<b>', '</b>', '...', 64) FROM file_index "
    "WHERE file_index MATCH ?1 AND (path = ?2 OR path LIKE ?3 ESCAPE '\\' OR path LIKE ?4 "
    "ESCAPE '\\') LIMIT 5";

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

template <std::size_t N>
bool any_of(const std::string_view (&list)[N], auto&& test) {
    return std::any_of(std::begin(list), std::end(list), test);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_skipped_dir(std::string_view lower_name) {
    return lower_name.starts_with('.') || listed(kSkippedDirs, lower_name);
}

// The system's own separator, for the paths reported: they read as the file tree gives
// them (on Windows "C:\\ws\\sub\\a.txt", not "C:\\ws/sub/a.txt"), so that one file has one name.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

std::string join(std::string_view dir, std::string_view name, char separator = '/') {
    std::string path(dir);
    if (!path.ends_with('/') && !path.ends_with(separator)) path.push_back(separator);
    path.append(name);
    return path;
}

struct IndexedFile {
    std::string path;
    std::string content;
};

// Depth-first from a stack of directories; stops at kMaxIndexedFiles recorded files. Each
// directory is opened beneath the root from its handle, so a directory swapped for a link
// since it was listed cannot lead the walk out of the folder.
std::vector<IndexedFile> collect_files(const std::filesystem::path& root_path) {
    std::vector<IndexedFile> files;
    auto root = platform::Directory::open(root_path);
    if (!root) return files;
    // One byte more than the largest file read, to notice a file still being written: it
    // is skipped, and the next index run takes it as it is then.
    std::vector<char> buffer(kMaxIndexedFileSize + 1);
    // (path as reported, path beneath the root)
    std::vector<std::pair<std::string, std::string>> pending{{platform::path_bytes(root_path), ""}};
    while (!pending.empty() && files.size() < kMaxIndexedFiles) {
        const auto [dir_path, relative] = std::move(pending.back());
        pending.pop_back();
        auto dir = root->beneath(relative);
        if (!dir) continue;  // unreadable: skipped, not an error
        auto listing = platform::DirectoryListing::of(*dir);
        if (!listing) continue;
        while (files.size() < kMaxIndexedFiles) {
            const auto entry = listing->next();
            if (!entry) break;
            const std::string_view name = entry->name;
            if (entry->kind == platform::EntryKind::link) continue;
            const std::string lower = ascii_lower(name);
            if (entry->kind == platform::EntryKind::directory) {
                if (!is_skipped_dir(lower)) {
                    pending.emplace_back(join(dir_path, name, kSeparator),
                                         relative.empty() ? std::string(name) : join(relative, name));
                }
                continue;
            }
            if (entry->kind != platform::EntryKind::regular) continue;
            if (!is_indexable_file_name(lower)) continue;
            const auto read = dir->read_into(entry->name, kMaxIndexedFileSize, buffer,
                                             platform::Directory::Growth::notice);
            if (!read || read->size == 0 || read->got > read->size) continue;
            std::string content(buffer.data(), read->got);
            if (!is_valid_utf8(content)) continue;
            if (content.find('\0') != std::string::npos) continue;
            if (content.starts_with("\xEF\xBB\xBF"sv)) content.erase(0, 3);
            files.push_back({to_utf8_lossy(join(dir_path, name, kSeparator)), std::move(content)});
        }
    }
    return files;
}

bool has_letter_or_digit(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        std::size_t length = 0;
        const char32_t cp = decode_utf8_at(word, i, length);
        if (is_alphanumeric(cp)) return true;
        i += length;
    }
    return false;
}

bool is_white_space_at(std::string_view text, std::size_t i, std::size_t& length) {
    return is_white_space(decode_utf8_at(text, i, length));
}

}  // namespace

bool is_sensitive_file_name(std::string_view n) {
    if (n == "env" || n.starts_with(".env") || n.starts_with("env.") || n.ends_with(".env")) {
        return true;
    }
    return any_of(kSensitiveParts, [&](std::string_view p) { return n.find(p) != n.npos; }) ||
           any_of(kSensitivePrefixes, [&](std::string_view p) { return n.starts_with(p); }) ||
           any_of(kSensitiveSuffixes, [&](std::string_view p) { return n.ends_with(p); }) ||
           listed(kSensitiveNames, n);
}

bool is_indexable_file_name(std::string_view n) {
    if (n.starts_with('.') || n.ends_with(".min.js") || n.ends_with(".min.css") ||
        listed(kSkippedFiles, n) || is_sensitive_file_name(n)) {
        return false;
    }
    const std::size_t dot = n.rfind('.');
    return dot == n.npos || !listed(kSkippedExtensions, n.substr(dot + 1));
}

std::string build_match_expression(std::string_view query) {
    // A JSON string is always valid UTF-8; the lossy pass only guards other callers.
    const std::string text = to_utf8_lossy(query);
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t cp = decode_utf8_at(text, i, length);
        if (cp >= 32 && !(cp >= 127 && cp <= 159)) clean.append(text, i, length);
        i += length;
    }

    std::string expression;
    std::size_t words = 0;
    std::size_t i = 0;
    while (i < clean.size() && words < kMaxQueryWords) {
        std::size_t length = 0;
        if (is_white_space_at(clean, i, length)) {
            i += length;
            continue;
        }
        const std::size_t start = i;
        while (i < clean.size() && !is_white_space_at(clean, i, length)) i += length;
        std::string_view word(clean.data() + start, i - start);
        while (!word.empty() && word.front() == '"') word.remove_prefix(1);
        while (!word.empty() && word.back() == '"') word.remove_suffix(1);
        if (word.empty() || !has_letter_or_digit(word)) continue;

        if (!expression.empty()) expression.push_back(' ');
        expression.push_back('"');
        for (char c : word) {
            if (c == '"') expression.push_back('"');
            expression.push_back(c);
        }
        expression.push_back('"');
        ++words;
    }
    return expression;
}

Result<json> handle_index_workspace(AppContext& ctx, const Args& args) {
    auto folder = validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    const std::string folder_text = platform::path_text(*folder);

    // Read everything before taking the writer, which other commands are waiting on.
    const std::vector<IndexedFile> files = collect_files(*folder);

    auto writer = ctx.db->writer.lock();
    TAVRINO_TRY(writer);
    db::Connection& conn = **writer;
    {
        auto tx = db::Transaction::begin(conn);
        TAVRINO_TRY(tx);
        // Only speed depends on this and its undoing below (the old rows' removal is pending
        // data too); an SQLite without the setting just refuses it.
        (void)conn.exec(kBulkHashSize);
        TAVRINO_TRY(db::clear_folder_index(conn, folder_text));
        auto insert = conn.prepare(kInsertRow);
        TAVRINO_TRY(insert);
        for (const IndexedFile& file : files) {
            insert->bind(1, file.path).bind(2, file.content);
            // One file that cannot be stored must not cost the rest of the index.
            (void)insert->run();
            insert->reset();
        }
        (void)conn.exec(kDefaultHashSize);
        TAVRINO_TRY(tx->commit());
    }
    // Merging the segments keeps later searches fast; the rows are in either way.
    (void)conn.exec(kOptimize);
    return nullptr;
}

Result<json> handle_search_workspace(AppContext& ctx, const Args& args) {
    const std::string expression = build_match_expression(args.get<std::string>("query"));
    json results = json::array();
    if (expression.empty()) return results;

    auto reader = ctx.db->reader.lock();
    TAVRINO_TRY(reader);
    db::Connection& conn = **reader;

    const std::optional<std::string> folder = args.opt<std::string>("folder");
    Result<db::Statement> stmt = [&]() -> Result<db::Statement> {
        if (!folder || trim_white_space(*folder).empty()) {
            return db::prepare_with(conn, kSearchAll, expression);
        }
        // Only a filter over stored paths, which were written with the folder's own
        // separators: both forms are accepted, and LIKE's wildcards in the name are literal.
        const std::string stripped(db::strip_trailing_separators(*folder));
        const std::string under_slash = db::escape_like(stripped + "/") + "%";
        const std::string under_backslash = db::escape_like(stripped + "\\") + "%";
        return db::prepare_with(conn, kSearchInFolder, expression, stripped, under_slash,
                                under_backslash);
    }();
    TAVRINO_TRY(stmt);
    auto st = db::each_row(*stmt, [&](db::Statement& row) {
        results.push_back({{"path", to_utf8_lossy(row.column_text(0))},
                           {"snippet", to_utf8_lossy(row.column_text(1))}});
    });
    TAVRINO_TRY(st);
    return results;
}

}  // namespace tavrino::workspace
