#pragma once
// What kind of web project a folder holds, as far as previewing it is concerned: a
// built or plain static site (an index.html in one of the usual places), a Vite or
// Next.js project with its own development server, or some other Node project.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrino::preview {

struct Detection {
    // "vite", "next", "node", "static" or "unknown".
    std::string project_type = "unknown";
    bool has_index_html = false;
    bool has_package_json = false;
    // Names of package.json's scripts, in byte order.
    std::vector<std::string> package_scripts;
    // Where the index.html was found, relative to the folder: "" (the folder itself),
    // "dist", "public" or "build".
    std::optional<std::string> static_root;
};

// The places looked at for an index.html, in order.
inline constexpr const char* kStaticLocations[] = {"", "dist", "public", "build"};

[[nodiscard]] Detection detect_project(const std::filesystem::path& folder);

}  // namespace tavrino::preview
