#pragma once
// A path's name as this program handles names: UTF-8. Linux keeps names as bytes (nearly
// always UTF-8, but not necessarily), Windows as UTF-16; this header is the one place that
// knows which, so that the code using names has no #ifdefs and never takes
// `path::native()` for a std::string.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/utf8.h"

namespace tavrino::platform {

// The name exactly, in the form this program's file operations take it back: its bytes on
// Linux, UTF-8 on Windows.
[[nodiscard]] inline std::string path_bytes(const std::filesystem::path& p) {
#ifdef _WIN32
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
#else
    return p.native();
#endif
}

// The path a name in that same form stands for: the reverse of path_bytes. (On Windows a
// path made straight from a narrow string would be read in the ANSI code page.)
[[nodiscard]] inline std::filesystem::path path_from_bytes(std::string_view bytes) {
#ifdef _WIN32
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
#else
    return std::filesystem::path(bytes);
#endif
}

// The name as text to show or send on: valid UTF-8, with U+FFFD where it is not.
[[nodiscard]] inline std::string path_text(const std::filesystem::path& p) {
    return to_utf8_lossy(path_bytes(p));
}

}  // namespace tavrino::platform
