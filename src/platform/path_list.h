#pragma once
// Lists of directories held in one environment variable (PATH). The separator and the
// rules for entries that contain it differ between operating systems; this header is the
// one place that knows them, so that the code building search paths has no #ifdefs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::platform {

#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

// The entries of a PATH-style value in order, empty ones included. On Windows a double
// quote groups a stretch (so an entry may hold ";") and is itself dropped.
[[nodiscard]] inline std::vector<std::string> split_path_list(std::string_view value) {
    std::vector<std::string> entries(1);
#ifdef _WIN32
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == kPathListSeparator && !quoted) {
            entries.emplace_back();
        } else {
            entries.back().push_back(c);
        }
    }
#else
    for (char c : value) {
        if (c == kPathListSeparator) {
            entries.emplace_back();
        } else {
            entries.back().push_back(c);
        }
    }
#endif
    return entries;
}

// The entries joined into one PATH-style value, or nothing when an entry cannot be
// written so that it reads back as itself: on Unix-like systems one that holds the
// separator; on Windows one that holds a double quote (an entry holding ";" is quoted).
[[nodiscard]] inline std::optional<std::string> join_path_list(
    const std::vector<std::string>& entries) {
    std::string joined;
    bool first = true;
    for (const std::string& entry : entries) {
        if (!first) joined.push_back(kPathListSeparator);
        first = false;
#ifdef _WIN32
        if (entry.find('"') != std::string::npos) return std::nullopt;
        if (entry.find(kPathListSeparator) != std::string::npos) {
            joined += '"' + entry + '"';
            continue;
        }
#else
        if (entry.find(kPathListSeparator) != std::string::npos) return std::nullopt;
#endif
        joined += entry;
    }
    return joined;
}

}  // namespace tavrino::platform
