#pragma once
// The interface's built files, compiled into the executable.
#include <span>
#include <string_view>

namespace tavrino::bridge {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
    std::string_view content_type;
    std::string_view data;
};

// Defined by the file generated from the interface's build output.
[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();

}  // namespace tavrino::bridge
