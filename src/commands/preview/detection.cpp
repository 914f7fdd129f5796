/*
 * Classifies a folder in two passes: a search for an index.html, then a package.json whose
 * findings can override the type set by the first. A manifest that cannot be read or parsed ends
 * the work early, and the caller gets what was gathered up to then.
 */
#include "commands/preview/detection.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "lib/unicode.h"

namespace tavrino::preview {
namespace fs = std::filesystem;
namespace {

bool is_file(const fs::path& path) {
    // The error code keeps a failed lookup from throwing; it counts as no file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

Detection detect_project(const fs::path& folder) {
    Detection detection;
    // The first hit wins: with both dist/index.html and build/index.html, static_root is "dist".
    for (const char* location : kStaticLocations) {
        const fs::path dir = *location == '\0' ? folder : folder / location;
        if (is_file(dir / "index.html")) {
            detection.static_root = location;
            detection.has_index_html = true;
            detection.project_type = "static";
            break;
        }
    }

    const fs::path manifest = folder / "package.json";
    if (!is_file(manifest)) return detection;
    // Set before the read, so a malformed manifest still counts as present while project_type
    // stays "static" or "unknown".
    detection.has_package_json = true;

    const std::optional<std::string> text = read_text(manifest);
    if (!text) return detection;
    // Invalid UTF-8 fails the parse as well: such a file is not a package manifest.
    const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return detection;

    if (parsed.is_object()) {
        const auto scripts = parsed.find("scripts");
        if (scripts != parsed.end() && scripts->is_object()) {
            for (const auto& [name, value] : scripts->items()) {
                (void)value;
                detection.package_scripts.push_back(name);
            }
            std::sort(detection.package_scripts.begin(), detection.package_scripts.end());
        }
    }

    // A quoted name anywhere in the manifest (a dependency, a script's command) is the
    // hint: a project that depends on Vite is previewed through Vite.
    const std::string lowered = to_lower(*text);
    // The quotes must enclose the whole name: "vitest" or "vite build" does not match. Vite is
    // tested before Next, so a manifest naming both gives "vite".
    if (lowered.find("\"vite\"") != std::string::npos) {
        detection.project_type = "vite";
    } else if (lowered.find("\"next\"") != std::string::npos) {
        detection.project_type = "next";
    } else if (!detection.static_root) {
        // With an index.html found, the type stays "static".
        detection.project_type = "node";
    }
    return detection;
}

}  // namespace tavrino::preview
