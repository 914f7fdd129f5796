// The line search over a workspace's files. It reads every file it does not skip, so its
// cost is what matters: directories are listed with readdir (the entry type comes with
// the name, no stat per entry), each file is opened relative to its directory and read
// with one read into a buffer reused for the whole search, and the needle is looked for in
// the whole buffer at once. Lines, line numbers and UTF-8 checks are only worked out for
// the files with a hit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "commands/workspace/grep_text.h"
#include "commands/workspace/index_search.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "lib/utf8.h"

namespace tavrino::workspace {
namespace {

// Version control, build output, dependencies and this product's own working copies.
constexpr std::string_view kSkippedDirs[] = {
    ".git",   "dist",         "build",           ".next",
    "target", "node_modules", ".tavrino-backup", ".tavrino-worktrees"};

// Credentials and keys, by lower-cased name, never shown in results.
constexpr std::string_view kSkippedSuffixes[] = {".pem", ".key", ".p12", ".pfx"};
constexpr std::string_view kSkippedNames[] = {"id_rsa", "id_ed25519", ".npmrc", ".claude.json"};

// The lower-casing of tavrino::to_lower (full mapping, root locale), straight from UTF-8 into
// a buffer: it runs on every line that is not ASCII, where a round trip through UTF-16 and
// a fresh string per line would cost more than reading the file.
class LowerCaser {
public:
    LowerCaser() {
        UErrorCode status = U_ZERO_ERROR;
        map_ = ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) map_ = nullptr;
    }
    ~LowerCaser() {
        if (map_ != nullptr) ucasemap_close(map_);
    }
    LowerCaser(const LowerCaser&) = delete;
    LowerCaser& operator=(const LowerCaser&) = delete;

    // Writes the lower-cased `text` at `out` + `at`, growing `out` as needed (never
    // shrinking it), and returns the length written. Without ICU's case map (it could not
    // be created) only ASCII letters are lower-cased.
    std::size_t lower_into(std::string_view text, std::string& out, std::size_t at) const {
        if (out.size() < at + text.size()) out.resize(at + text.size());
        if (map_ == nullptr) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                out[at + i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            return text.size();
        }
        while (true) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length =
                ucasemap_utf8ToLower(map_, out.data() + at, static_cast<int32_t>(out.size() - at),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                out.resize(at + static_cast<std::size_t>(length));
                continue;
            }
            if (U_FAILURE(status)) return 0;
            return static_cast<std::size_t>(length);
        }
    }

private:
    UCaseMap* map_ = nullptr;
};

bool is_skipped_dir(std::string_view name) {
    for (std::string_view skipped : kSkippedDirs) {
        if (name == skipped) return true;
    }
    return false;
}

bool is_skipped_file(std::string_view name) {
    std::string lower(name);
    bool ascii = true;
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A non-ASCII name is lower-cased in full: "\u212A" (the Kelvin sign) in ".\u212Aey"
    // lower-cases to "k", and that name is a key file as much as ".key" is.
    if (!ascii) lower = to_lower(name);
    if (lower.starts_with(".env")) return true;
    for (std::string_view suffix : kSkippedSuffixes) {
        if (lower.ends_with(suffix)) return true;
    }
    for (std::string_view skipped : kSkippedNames) {
        if (lower == skipped) return true;
    }
    return false;
}

// The first kMaxGrepLineChars code points of valid UTF-8 text.
std::string_view first_chars(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == kMaxGrepLineChars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

class LineSearch {
public:
    LineSearch(const std::string& query, bool case_sensitive)
        : case_sensitive_(case_sensitive),
          finder_(case_sensitive ? query : to_lower(query)),
          buffer_(new char[kMaxGrepFileSize]) {
        if (!case_sensitive_) lowered_.resize(kMaxGrepFileSize);
    }

    // Searches the directory open as `dir_fd` (and closes it); `rel` is its path relative
    // to the searched folder, empty or ending in '/'.
    void search_directory(int dir_fd, std::string& rel) {
        DIR* listing = fdopendir(dir_fd);
        if (listing == nullptr) {
            close(dir_fd);
            return;
        }
        while (!full()) {
            const dirent* entry = readdir(listing);
            if (entry == nullptr) break;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (is_skipped_dir(name)) continue;
                const int sub =
                    openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;  // unreadable: skipped
                const std::size_t mark = rel.size();
                rel.append(name).push_back('/');
                search_directory(sub, rel);
                rel.resize(mark);
            } else if (type == DT_REG) {
                if (is_skipped_file(name)) continue;
                search_file(dir_fd, name, rel);
            }
            // Links (never followed) and special files are skipped.
        }
        closedir(listing);
    }

    json take_results() { return std::move(results_); }

private:
    [[nodiscard]] bool full() const { return results_.size() >= kMaxGrepResults; }

    void search_file(int dir_fd, const char* name, const std::string& rel) {
        const int fd =
            openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::size_t>(st.st_size) > kMaxGrepFileSize) {
            close(fd);
            return;
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        std::size_t got = 0;
        bool ok = true;
        while (got < size) {
            const ssize_t n = read(fd, buffer_.get() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);
        if (!ok) return;
        const std::string_view text(buffer_.get(), got);
        if (case_sensitive_) {
            search_raw(text, rel, name);
        } else {
            search_lowered(text, rel, name);
        }
    }

    // The needle is compared with the bytes as they are; only a file with a hit is checked
    // for UTF-8, since one without a hit reports nothing either way.
    void search_raw(std::string_view text, const std::string& rel, const char* name) {
        const char* hit = finder_.find(text.data(), text.data() + text.size());
        if (hit == nullptr || !is_valid_utf8(text)) return;
        report(text, text, true, hit, rel, name);
    }

    // Lower-casing the whole file gives the same text as lower-casing each line, since line
    // feeds and carriage returns are kept and end every case-mapping context. ASCII (nearly
    // every line of source code) goes through a word-at-a-time copy; only a line holding
    // other characters is handed to ICU, and it is checked for UTF-8 on the way, so the
    // whole file is checked once this returns true.
    bool lower_file(std::string_view text, std::size_t& lowered_size, bool& same_offsets) {
        std::size_t in = 0;
        std::size_t out = 0;
        std::size_t run_start = 0;  // where the current run of ASCII lines began
        same_offsets = true;
        while (true) {
            const std::size_t ascii =
                grep::lower_ascii_prefix(text.substr(in), lowered_.data() + out);
            in += ascii;
            out += ascii;
            if (in == text.size()) break;

            const char* before = grep::find_last(text.data() + run_start, text.data() + in, '\n');
            const std::size_t line_start =
                before == nullptr ? run_start : static_cast<std::size_t>(before - text.data()) + 1;
            const void* after = std::memchr(text.data() + in, '\n', text.size() - in);
            const std::size_t line_end =
                after == nullptr
                    ? text.size()
                    : static_cast<std::size_t>(static_cast<const char*>(after) - text.data());
            const std::string_view line = text.substr(line_start, line_end - line_start);
            if (!is_valid_utf8(line)) return false;

            out -= in - line_start;  // the line's ASCII start was copied already; redo it
            // Keep room for the rest of the file behind the line, however the line grows.
            const std::size_t needed = out + line.size() * 3 + (text.size() - line_end);
            if (lowered_.size() < needed) lowered_.resize(needed);
            out += lower_caser_.lower_into(line, lowered_, out);
            if (lowered_.size() < out + (text.size() - line_end)) {
                lowered_.resize(out + (text.size() - line_end));
            }
            in = line_end;
            run_start = line_end;
            same_offsets = false;
        }
        lowered_size = out;
        return true;
    }

    void search_lowered(std::string_view text, const std::string& rel, const char* name) {
        std::size_t lowered_size = 0;
        bool same_offsets = true;
        if (!lower_file(text, lowered_size, same_offsets)) return;
        const std::string_view lowered(lowered_.data(), lowered_size);
        const char* hit = finder_.find(lowered.data(), lowered.data() + lowered.size());
        if (hit == nullptr) return;
        report(lowered, text, same_offsets, hit, rel, name);
    }

    // Reports every line of `searched` that holds the needle, starting with the one holding
    // `hit`. `original` is the file as read; its lines are the ones shown. When the two
    // have the same offsets (nothing changed length), lines are found by position,
    // otherwise by number.
    void report(std::string_view searched, std::string_view original, bool same_offsets,
                const char* hit, const std::string& rel, const char* name) {
        const char* const begin = searched.data();
        const char* const end = begin + searched.size();
        const std::size_t needle_size = finder_.needle().size();
        std::string file;

        std::size_t line_number = 1;
        const char* counted = begin;                  // start of line `line_number`
        const char* original_line = original.data();  // start of original line `original_number`
        std::size_t original_number = 1;

        while (hit != nullptr && !full()) {
            const char* before = grep::find_last(counted, hit, '\n');
            const char* line_start = before == nullptr ? counted : before + 1;
            line_number += grep::count_byte(counted, line_start, '\n');
            counted = line_start;
            const void* after = std::memchr(hit, '\n', static_cast<std::size_t>(end - hit));
            const char* line_end = after == nullptr ? end : static_cast<const char*>(after);
            // The carriage return of a CRLF line is not part of the line.
            const char* content_end =
                after != nullptr && line_end > line_start && line_end[-1] == '\r' ? line_end - 1
                                                                                  : line_end;
            if (hit + needle_size <= content_end) {
                std::string_view shown;
                if (same_offsets) {
                    shown = original.substr(static_cast<std::size_t>(line_start - begin),
                                            static_cast<std::size_t>(content_end - line_start));
                } else {
                    shown = original_line_at(original, line_number, original_line, original_number);
                }
                if (file.empty()) file = to_utf8_lossy(rel + name);
                results_.push_back(
                    {{"file", file},
                     {"line_number", line_number},
                     {"line_text", std::string(first_chars(trim_white_space(shown)))}});
            }
            if (after == nullptr) break;
            counted = line_end + 1;
            ++line_number;
            hit = finder_.find(counted, end);
        }
    }

    // Line `number` of `text` (its carriage return before the line feed removed), walking on
    // from line `from_number`, which starts at `from`; both are moved to the line found.
    static std::string_view original_line_at(std::string_view text, std::size_t number,
                                             const char*& from, std::size_t& from_number) {
        const char* const end = text.data() + text.size();
        while (from_number < number) {
            const void* next = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
            if (next == nullptr) return {};
            from = static_cast<const char*>(next) + 1;
            ++from_number;
        }
        const void* after = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        const char* line_end = after == nullptr ? end : static_cast<const char*>(after);
        if (after != nullptr && line_end > from && line_end[-1] == '\r') --line_end;
        return {from, static_cast<std::size_t>(line_end - from)};
    }

    LowerCaser lower_caser_;
    bool case_sensitive_;
    grep::LiteralFinder finder_;
    std::unique_ptr<char[]> buffer_;
    std::string lowered_;
    json results_ = json::array();
};

}  // namespace

Result<json> handle_search_workspace_grep(AppContext&, const Args& args) {
    const std::string query = args.get<std::string>("query");
    if (trim_white_space(query).empty()) return json::array();
    auto folder = validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    const bool case_sensitive = args.opt<bool>("caseSensitive").value_or(false);

    // Lines never hold a line feed, so such a needle matches nothing.
    if (query.find('\n') != std::string::npos) return json::array();

    LineSearch search(query, case_sensitive);
    const int root = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return json::array();
    std::string rel;
    search.search_directory(root, rel);
    return search.take_results();
}

}  // namespace tavrino::workspace
