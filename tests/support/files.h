#pragma once
// Files in tests: whole contents in and out, and programs found on the search path.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrino::test {

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The executable `name` as the search path finds it; empty when it is nowhere.
inline std::string find_tool(const std::string& name) {
#ifdef _WIN32
    // Windows has no execute bit: a file of the name, or of the name with ".exe", counts.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ';');) {
        if (dir.empty()) continue;
        const std::filesystem::path base(std::u8string(dir.begin(), dir.end()));
        for (const std::string& file : {name + ".exe", name}) {
            const std::filesystem::path candidate = base / std::u8string(file.begin(), file.end());
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                const std::u8string text = candidate.u8string();
                return std::string(text.begin(), text.end());
            }
        }
    }
    return {};
#else
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
#endif
}

// Replaces the file's contents, creating its folders first.
inline void write_file(const std::filesystem::path& path, std::string_view contents) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace tavrino::test
