// The line search over a workspace's files. It reads every file it does not skip, so its
// cost is what matters: one worker per core takes directories from its own queue and from
// the others' when its own runs dry; directories are listed from their handles (the entry
// type comes with the name, no stat per entry), each file is opened relative to its
// directory and read with one read into a buffer the worker reuses, and the needle is looked for in
// the whole buffer at once. Lines, line numbers and UTF-8 checks are only worked out for
// the files with a hit.
//
// Results come out in the order one depth-first walk in listing order would find them:
// every directory and file carries its position in that walk (the list of entry indices
// from the searched folder down), the results are sorted by it, and once the first
// kMaxGrepResults are known, anything placed after the last of them is not searched.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/workspace/grep_text.h"
#include "commands/workspace/index_search.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/directory.h"

namespace tavrino::workspace {
namespace {

// Version control, build output, dependencies and this product's own working copies.
constexpr std::string_view kSkippedDirs[] = {
    ".git",   "dist",         "build",           ".next",
    "target", "node_modules", ".tavrino-backup", ".tavrino-worktrees"};

// Credentials and keys, by lower-cased name, never shown in results.
constexpr std::string_view kSkippedSuffixes[] = {".pem", ".key", ".p12", ".pfx"};
constexpr std::string_view kSkippedNames[] = {"id_rsa", "id_ed25519", ".npmrc", ".claude.json"};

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

struct Hit {
    std::string file;
    std::size_t line = 0;
    std::string text;
};

// A case-insensitive needle as a pattern over the bytes of the file as it is, for the
// longest stretch of its characters that is written with the same number of bytes
// whichever case it is in (most are: "a" or "A", "α" or "Α", "ж" or "Ж"). Any line whose
// lower-casing holds the needle holds a match of that pattern, so only the lines with one
// are lower-cased and checked. None when no character qualifies (a needle of "k", which
// the Kelvin sign lower-cases to, or of "i", which "İ" lower-cases to with a dot after).
std::optional<grep::ClassFinder> caseless_pattern(std::string_view lowered) {
    if (!is_valid_utf8(lowered)) return std::nullopt;
    std::u32string chars;
    for (std::size_t i = 0; i < lowered.size();) {
        std::size_t length = 0;
        chars.push_back(decode_utf8_at(lowered, i, length));
        i += length;
    }
    // The byte sets of each character's spellings, or none when they differ in length.
    std::vector<std::optional<std::vector<grep::ClassFinder::ByteSet>>> spelled;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const char32_t c = chars[k];
        std::u32string sources = lower_case_sources(c);
        // "İ" lower-cases to "i" and a combining dot: it can only stand for an "i" that the
        // needle follows with that dot, and the dot itself may come from inside it.
        if (c == U'i' && k + 1 < chars.size() && chars[k + 1] != U'\u0307') {
            std::erase(sources, U'\u0130');
        }
        if (c == U'\u0307' || sources.empty()) {
            spelled.emplace_back();
            continue;
        }
        std::vector<std::string> encodings;
        for (char32_t source : sources) append_utf8(encodings.emplace_back(), source);
        const std::size_t bytes = encodings.front().size();
        bool same = true;
        for (const std::string& e : encodings) same = same && e.size() == bytes;
        if (!same) {
            spelled.emplace_back();
            continue;
        }
        std::vector<grep::ClassFinder::ByteSet> sets(bytes);
        for (const std::string& e : encodings) {
            for (std::size_t j = 0; j < bytes; ++j) sets[j].add(static_cast<unsigned char>(e[j]));
        }
        spelled.emplace_back(std::move(sets));
    }
    std::size_t best_start = 0;
    std::size_t best_bytes = 0;
    for (std::size_t start = 0; start < spelled.size();) {
        std::size_t end = start;
        std::size_t bytes = 0;
        while (end < spelled.size() && spelled[end]) bytes += spelled[end++]->size();
        if (bytes > best_bytes) {
            best_bytes = bytes;
            best_start = start;
        }
        start = end + 1;
    }
    if (best_bytes == 0) return std::nullopt;
    std::vector<grep::ClassFinder::ByteSet> classes;
    for (std::size_t k = best_start; k < spelled.size() && spelled[k]; ++k) {
        classes.insert(classes.end(), spelled[k]->begin(), spelled[k]->end());
    }
    return grep::ClassFinder(std::move(classes));
}

// What is looked for, shared read-only by the workers.
struct Needle {
    Needle(const std::string& query, bool case_sensitive_search)
        : case_sensitive(case_sensitive_search),
          finder(case_sensitive_search ? query : to_lower(query)) {
        if (!case_sensitive) caseless = caseless_pattern(finder.needle());
    }

    bool case_sensitive;
    grep::LiteralFinder finder;  // the query, lower-cased when case does not matter
    std::optional<grep::ClassFinder> caseless;
};

// The line holding `hit`: where it starts (looking back no further than `counted`, the
// start of line `line_number`, which both are moved on to), where it ends (at its line feed
// or the end of the text) and where its content ends (before the carriage return of a CRLF
// ending, which is not part of the line).
struct LineAt {
    const char* start;
    const char* end;
    const char* content_end;
};

LineAt line_at(const char*& counted, const char* hit, const char* end, std::size_t& line_number) {
    const char* before = grep::find_last(counted, hit, '\n');
    const char* start = before == nullptr ? counted : before + 1;
    line_number += grep::count_byte(counted, start, '\n');
    counted = start;
    const void* after = std::memchr(hit, '\n', static_cast<std::size_t>(end - hit));
    const char* line_end = after == nullptr ? end : static_cast<const char*>(after);
    const char* content_end =
        after != nullptr && line_end > start && line_end[-1] == '\r' ? line_end - 1 : line_end;
    return {start, line_end, content_end};
}

// One worker's file reading and matching, with the buffers it reuses from file to file.
class FileScanner {
public:
    explicit FileScanner(const Needle& needle)
        : needle_(needle), buffer_(new char[kMaxGrepFileSize]) {}

    // Searches the regular file `name` of `dir` (`rel` is that directory's path from the
    // searched folder, empty or ending in '/'), appending at most `room` hits to `out`.
    void scan(const platform::Directory& dir, const char* name, const std::string& rel,
              std::size_t room, std::vector<Hit>& out) {
        const auto read = dir.read_into(name, kMaxGrepFileSize, {buffer_.get(), kMaxGrepFileSize},
                                        platform::Directory::Growth::ignore);
        if (!read) return;
        const std::size_t got = read->got;
        out_ = &out;
        room_ = room;
        rel_ = &rel;
        name_ = name;
        file_.clear();
        const std::string_view text(buffer_.get(), got);
        if (needle_.case_sensitive) {
            search_raw(text);
        } else if (needle_.caseless) {
            search_caseless(text);
        } else {
            search_lowered(text);
        }
        out_ = nullptr;
    }

private:
    [[nodiscard]] bool full() const { return taken_ >= room_; }

    void add(std::size_t line_number, std::string_view shown) {
        if (file_.empty()) file_ = to_utf8_lossy(*rel_ + name_);
        out_->push_back({file_, line_number, std::string(first_chars(trim_white_space(shown)))});
        ++taken_;
    }

    // The needle is compared with the bytes as they are; only a file with a hit is checked
    // for UTF-8, since one without a hit reports nothing either way.
    void search_raw(std::string_view text) {
        taken_ = 0;
        const char* hit = needle_.finder.find(text.data(), text.data() + text.size());
        if (hit == nullptr || !is_valid_utf8(text)) return;
        report(text, text, true, hit);
    }

    // Only the lines holding a match of the byte pattern are lower-cased (ASCII with a
    // word-at-a-time copy, anything else by the full Unicode rules, line by line as the
    // whole-file path does) and searched for the lower-cased needle. A file that is not
    // UTF-8 reports nothing, whichever line would have matched.
    void search_caseless(std::string_view text) {
        taken_ = 0;
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const char* from = begin;
        const char* counted = begin;  // start of line `line_number`
        std::size_t line_number = 1;
        bool checked = false;
        while (!full()) {
            const char* hit = needle_.caseless->find(from, end);
            if (hit == nullptr) return;
            const LineAt line = line_at(counted, hit, end, line_number);
            if (!checked) {
                if (!is_valid_utf8(text)) return;
                checked = true;
            }
            const std::string_view content(line.start,
                                           static_cast<std::size_t>(line.content_end - line.start));
            if (lowered_line_holds(content)) add(line_number, content);
            if (line.end == end) return;
            counted = line.end + 1;
            ++line_number;
            from = counted;
        }
    }

    bool lowered_line_holds(std::string_view line) {
        if (lowered_.size() < line.size()) lowered_.resize(line.size());
        const std::size_t ascii = grep::lower_ascii_prefix(line, lowered_.data());
        if (ascii == line.size()) {
            return needle_.finder.find(lowered_.data(), lowered_.data() + ascii) != nullptr;
        }
        const std::string lowered = to_lower(line);
        return needle_.finder.find(lowered.data(), lowered.data() + lowered.size()) != nullptr;
    }

    // Lower-casing the whole file gives the same text as lower-casing each line, since line
    // feeds and carriage returns are kept and end every case-mapping context. ASCII (nearly
    // every line of source code) goes through a word-at-a-time copy; only a line holding
    // other characters is lower-cased in full, and it is checked for UTF-8 on the way, so the
    // whole file is checked once this returns true.
    bool lower_file(std::string_view text, std::size_t& lowered_size, bool& same_offsets) {
        if (lowered_.size() < text.size()) lowered_.resize(text.size());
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
            const std::string lowered = to_lower(line);
            // Keep room for the rest of the file behind the line, however the line grew.
            const std::size_t needed = out + lowered.size() + (text.size() - line_end);
            if (lowered_.size() < needed) lowered_.resize(needed);
            std::memcpy(lowered_.data() + out, lowered.data(), lowered.size());
            out += lowered.size();
            in = line_end;
            run_start = line_end;
            same_offsets = false;
        }
        lowered_size = out;
        return true;
    }

    void search_lowered(std::string_view text) {
        taken_ = 0;
        std::size_t lowered_size = 0;
        bool same_offsets = true;
        if (!lower_file(text, lowered_size, same_offsets)) return;
        const std::string_view lowered(lowered_.data(), lowered_size);
        const char* hit = needle_.finder.find(lowered.data(), lowered.data() + lowered.size());
        if (hit == nullptr) return;
        report(lowered, text, same_offsets, hit);
    }

    // Reports every line of `searched` that holds the needle, starting with the one holding
    // `hit`. `original` is the file as read; its lines are the ones shown. When the two
    // have the same offsets (nothing changed length), lines are found by position,
    // otherwise by number.
    void report(std::string_view searched, std::string_view original, bool same_offsets,
                const char* hit) {
        const char* const begin = searched.data();
        const char* const end = begin + searched.size();
        const std::size_t needle_size = needle_.finder.needle().size();

        std::size_t line_number = 1;
        const char* counted = begin;                  // start of line `line_number`
        const char* original_line = original.data();  // start of original line `original_number`
        std::size_t original_number = 1;

        while (hit != nullptr && !full()) {
            const LineAt line = line_at(counted, hit, end, line_number);
            if (hit + needle_size <= line.content_end) {
                if (same_offsets) {
                    add(line_number,
                        original.substr(static_cast<std::size_t>(line.start - begin),
                                        static_cast<std::size_t>(line.content_end - line.start)));
                } else {
                    add(line_number,
                        original_line_at(original, line_number, original_line, original_number));
                }
            }
            if (line.end == end) break;
            counted = line.end + 1;
            ++line_number;
            hit = needle_.finder.find(counted, end);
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

    const Needle& needle_;
    std::unique_ptr<char[]> buffer_;
    std::string lowered_;
    // The file being scanned.
    std::vector<Hit>* out_ = nullptr;
    std::size_t room_ = 0;
    std::size_t taken_ = 0;
    const std::string* rel_ = nullptr;
    const char* name_ = nullptr;
    std::string file_;
};

// Where something stands in the depth-first walk: entry indices from the searched folder.
using Place = std::vector<std::uint32_t>;

// Directories queued at once (each holds an open handle); beyond that a worker walks the
// directory it meets itself, as one worker always does.
constexpr std::size_t kMaxQueuedDirs = 64;

class ParallelSearch {
public:
    ParallelSearch(const Needle& needle, unsigned workers)
        : needle_(needle), queues_(std::max(1u, workers)) {}

    json run(platform::Directory root) {
        if (!first_visit(root)) return json::array();
        queues_[0].push_back({std::move(root), std::string(), Place()});
        pending_ = 1;
        queued_ = 1;
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < queues_.size(); ++i) {
            try {
                helpers.emplace_back([this, i] { work(i); });
            } catch (const std::system_error&) {
                break;  // fewer workers: the ones there take it all
            }
        }
        work(0);
        for (std::thread& t : helpers) t.join();
        std::sort(results_.begin(), results_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        json out = json::array();
        for (std::size_t i = 0; i < results_.size() && i < kMaxGrepResults; ++i) {
            Hit& hit = results_[i].second;
            out.push_back({{"file", std::move(hit.file)},
                           {"line_number", hit.line},
                           {"line_text", std::move(hit.text)}});
        }
        return out;
    }

private:
    struct DirTask {
        platform::Directory dir;
        std::string rel;
        Place place;
    };

    void work(unsigned self) {
        FileScanner scanner(needle_);
        std::vector<Hit> hits;
        while (true) {
            std::optional<DirTask> task;
            {
                std::unique_lock lock(queue_mutex_);
                wake_.wait(lock, [&] { return queued_ > 0 || pending_ == 0; });
                if (queued_ == 0) return;  // nothing queued and nothing running: done
                task = take(self);
                --queued_;
            }
            if (!beyond(task->place)) {
                search_directory(scanner, hits, self, task->dir, task->rel, task->place);
            }
            task.reset();  // its directory closed before the count says it is done
            std::lock_guard lock(queue_mutex_);
            if (--pending_ == 0) wake_.notify_all();
        }
    }

    // The newest directory of the worker's own queue, else the oldest of another's.
    // Called with queue_mutex_ held and something queued.
    DirTask take(unsigned self) {
        if (!queues_[self].empty()) {
            DirTask t = std::move(queues_[self].back());
            queues_[self].pop_back();
            return t;
        }
        for (std::size_t k = 1; k < queues_.size(); ++k) {
            auto& other = queues_[(self + k) % queues_.size()];
            if (other.empty()) continue;
            DirTask t = std::move(other.front());
            other.pop_front();
            return t;
        }
        std::abort();  // queued_ said there was one
    }

    // Queues a directory for any worker; false when enough are queued already.
    bool share(unsigned self, platform::Directory& dir, const std::string& rel, const Place& place) {
        if (queues_.size() == 1) return false;
        std::lock_guard lock(queue_mutex_);
        if (queued_ >= kMaxQueuedDirs) return false;
        queues_[self].push_back({std::move(dir), rel, place});
        ++queued_;
        ++pending_;
        wake_.notify_one();
        return true;
    }

    // Searches `dir`, whose path from the searched folder is `rel` and whose place is `place`.
    void search_directory(FileScanner& scanner, std::vector<Hit>& hits, unsigned self,
                          const platform::Directory& dir, std::string& rel, Place& place) {
        auto listing = platform::DirectoryListing::of(dir);
        if (!listing) return;  // unreadable: skipped
        std::uint32_t index = 0;
        place.push_back(0);
        while (const auto entry = listing->next()) {
            const char* name = entry->name;
            place.back() = index++;
            // Everything after this entry comes later in the walk too.
            if (beyond(place)) break;
            if (entry->kind == platform::EntryKind::directory) {
                if (is_skipped_dir(name)) continue;
                // Never through a link: one swapped in for the directory meanwhile is refused.
                auto sub = dir.child(name, platform::Missing::fail);
                if (!sub) continue;  // unreadable: skipped
                // A directory moved while the walk goes on could be met twice.
                if (!first_visit(*sub)) continue;
                const std::size_t mark = rel.size();
                rel.append(name).push_back('/');
                if (!share(self, *sub, rel, place)) search_directory(scanner, hits, self, *sub, rel, place);
                rel.resize(mark);
            } else if (entry->kind == platform::EntryKind::regular) {
                if (is_skipped_file(name)) continue;
                hits.clear();
                scanner.scan(dir, name, rel, kMaxGrepResults, hits);
                if (!hits.empty()) add_hits(place, hits);
            }
            // Links (never followed) and special files are skipped.
        }
        place.pop_back();
    }

    bool first_visit(const platform::Directory& dir) {
        const auto identity = dir.identity();
        if (!identity) return false;
        std::lock_guard lock(seen_mutex_);
        return seen_.insert(*identity).second;
    }

    // Whether everything at `place` and below comes after the last of the first
    // kMaxGrepResults results found so far.
    bool beyond(const Place& place) {
        if (!full_.load(std::memory_order_acquire)) return false;
        std::lock_guard lock(results_mutex_);
        return last_ < place;
    }

    void add_hits(const Place& file, std::vector<Hit>& hits) {
        std::lock_guard lock(results_mutex_);
        for (std::size_t i = 0; i < hits.size(); ++i) {
            Place at = file;
            at.push_back(static_cast<std::uint32_t>(i));
            if (full_.load(std::memory_order_relaxed) && last_ < at) break;
            results_.emplace_back(std::move(at), std::move(hits[i]));
        }
        if (results_.size() < kMaxGrepResults) return;
        const auto by_place = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::nth_element(results_.begin(), results_.begin() + (kMaxGrepResults - 1),
                         results_.end(), by_place);
        results_.resize(kMaxGrepResults);
        last_ = std::max_element(results_.begin(), results_.end(), by_place)->first;
        full_.store(true, std::memory_order_release);
    }

    const Needle& needle_;
    std::mutex queue_mutex_;
    std::condition_variable wake_;
    std::vector<std::deque<DirTask>> queues_;
    std::size_t queued_ = 0;   // directories waiting in the queues
    std::size_t pending_ = 0;  // directories queued or being searched
    std::mutex seen_mutex_;
    std::set<platform::Directory::Identity> seen_;
    std::mutex results_mutex_;
    std::vector<std::pair<Place, Hit>> results_;
    Place last_;  // where the last of the first kMaxGrepResults results stands, once full_
    std::atomic<bool> full_{false};
};

// One worker per core, but not more than six: every open and close of a file takes the
// process's descriptor table lock, and past about six threads opening and closing files at
// once they spend more time queueing on it than they gain (measured on 15 cores: 44 ms
// with six workers, 56 ms with eight, 90 ms with fifteen for the same 400 MB).
unsigned default_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 6u);
}

}  // namespace

Result<json> handle_search_workspace_grep(AppContext&, const Args& args) {
    const std::string query = args.get<std::string>("query");
    if (trim_white_space(query).empty()) return json::array();
    auto folder = validate_workspace_path(args.get<std::string>("folder"));
    TAVRINO_TRY(folder);
    const bool case_sensitive = args.opt<bool>("caseSensitive").value_or(false);

    // Lines never hold a line feed, so such a needle matches nothing.
    if (query.find('\n') != std::string::npos) return json::array();

    return search_workspace_lines(*folder, query, case_sensitive, default_workers());
}

json search_workspace_lines(const std::filesystem::path& folder, const std::string& query,
                            bool case_sensitive, unsigned workers) {
    if (query.empty() || query.find('\n') != std::string::npos) return json::array();
    auto root = platform::Directory::open(folder);
    if (!root) return json::array();
    const Needle needle(query, case_sensitive);
    return ParallelSearch(needle, workers).run(std::move(*root));
}

}  // namespace tavrino::workspace
