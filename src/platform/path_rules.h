#pragma once
// How each operating system reads a path's text, for the workspace guard: which forms a
// path may take, when two names are the same name, and which directories belong to the
// system. The text rules of both systems are compiled everywhere (they are pure text), so
// that the Windows rules can be checked on Linux too; `kHostPathStyle` picks the ones this
// system follows. Every text here is in forward-slash form: the guard turns "\" into "/"
// before it asks.
#include <string>
#include <string_view>
#include <vector>

#include "lib/unicode.h"

namespace tavrino::platform {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::posix;
#endif

// Where a path's text starts from. Every POSIX text is `absolute` or `relative`.
enum class PathForm {
    relative,        // "a/b": against the current directory
    absolute,        // "/a" on POSIX; "C:/a" on Windows
    drive_relative,  // "C:a" or "C:": against the current directory of drive C
    rooted,          // "/a" on Windows: the root of whatever drive is current
    network,         // "//server/share/a"
    device,          // "//?/...", "//./..." and "/??/...": names the system does not check
};

[[nodiscard]] inline bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

[[nodiscard]] inline bool has_drive(std::string_view text) {
    return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':';
}

[[nodiscard]] inline PathForm path_form(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) {
        return text.starts_with('/') ? PathForm::absolute : PathForm::relative;
    }
    if (text.starts_with("//?/") || text.starts_with("//./") || text.starts_with("/?\?/") ||
        text == "//?" || text == "//.") {
        return PathForm::device;
    }
    if (text.starts_with("//")) return PathForm::network;
    if (text.starts_with('/')) return PathForm::rooted;
    if (has_drive(text)) {
        return text.size() > 2 && text[2] == '/' ? PathForm::absolute : PathForm::drive_relative;
    }
    return PathForm::relative;
}

// Calls `visit` with each component between slashes (empty ones included).
template <typename Visit>
void for_each_component(std::string_view text, Visit&& visit) {
    while (true) {
        const std::size_t slash = text.find('/');
        visit(text.substr(0, slash));
        if (slash == std::string_view::npos) return;
        text.remove_prefix(slash + 1);
    }
}

// A ":" anywhere but in the drive: Windows reads "name:stream" as a stream of the file
// "name" ("secret.txt::$DATA" is the file itself).
[[nodiscard]] inline bool has_stream_name(std::string_view text) {
    if (has_drive(text)) text.remove_prefix(2);
    return text.find(':') != std::string_view::npos;
}

// A name that Windows would not keep as written: it drops trailing dots and spaces, so
// "secret.txt." opens "secret.txt" and ".git./config" opens ".git/config". "." and ".."
// are names of their own.
[[nodiscard]] inline bool has_trailing_dot_or_space(std::string_view text) {
    bool found = false;
    for_each_component(text, [&](std::string_view name) {
        if (name.empty() || name == "." || name == "..") return;
        if (name.back() == '.' || name.back() == ' ') found = true;
    });
    return found;
}

// The text as the guard's lists are matched against it: as it is on POSIX. On Windows,
// where names differ only in case name one file, every letter lower-cased, and each name
// as the system will read it (trailing dots and spaces dropped, a ":stream" cut off), so
// that no spelling of a protected name slips past a list. The lower-casing folds more
// than the file system does (ſ and ı become s and i, which upper-case to S and I): that
// only ever refuses more.
[[nodiscard]] inline std::string match_form(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) return std::string(text);
    std::string folded = to_lower(text);
    for (std::size_t at; (at = folded.find("\xC5\xBF")) != std::string::npos;) {
        folded.replace(at, 2, "s");
    }
    for (std::size_t at; (at = folded.find("\xC4\xB1")) != std::string::npos;) {
        folded.replace(at, 2, "i");
    }
    std::string out;
    out.reserve(folded.size());
    bool first = true;
    for_each_component(folded, [&](std::string_view name) {
        if (!first) out.push_back('/');
        const bool drive = first && name.size() == 2 && has_drive(name);
        first = false;
        if (drive) {
            out += name;
            return;
        }
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            name = name.substr(0, colon);
        }
        if (name != "." && name != "..") {
            while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
                name.remove_suffix(1);
            }
        }
        out += name;
    });
    return out;
}

// Two components of a path name the same entry: the same bytes on POSIX; on Windows the
// same apart from the case of ASCII letters, and "/" and "\" alike. This is the narrow
// side on purpose (the file system also folds other letters): it decides what lies
// inside a workspace, where a false "same" would let a path out.
[[nodiscard]] inline bool same_name(std::string_view a, std::string_view b, PathStyle style) {
    if (style == PathStyle::posix) return a == b;
    if (a.size() != b.size()) return false;
    auto fold = [](char c) {
        if (c == '\\') return '/';
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// `text` is the directory `directory` or lies under it. POSIX: by characters alone, case
// and all ("/etcetera" starts with "/etc"). Windows: by whole names, compared in match
// form, so "C:/windows/System32" is under "C:\Windows" but "C:/WindowsApps" is not.
[[nodiscard]] inline bool starts_with_directory(std::string_view text, std::string_view directory,
                                                PathStyle style) {
    if (style == PathStyle::posix) return text.starts_with(directory);
    std::string dir(directory);
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    std::string folded_dir = match_form(dir, style);
    while (folded_dir.size() > 1 && folded_dir.back() == '/') folded_dir.pop_back();
    const std::string folded = match_form(text, style);
    return folded.starts_with(folded_dir) &&
           (folded.size() == folded_dir.size() || folded[folded_dir.size()] == '/');
}

// A name Windows opens as a device beyond the classic list (CON, NUL, COM1, ...): the
// console's own CONIN$ and CONOUT$, COM and LPT with a superscript digit, and any of
// them with spaces before the extension ("nul .txt").
[[nodiscard]] inline bool is_extra_windows_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    if (stem.empty()) return false;
    std::string upper(stem);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "CONIN$" || upper == "CONOUT$") return true;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (upper.size() >= 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
        const std::string_view digit = std::string_view(upper).substr(3);
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        // ¹ ² ³ in UTF-8.
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

// The system's own directories, which no workspace may be in or hold, in the form they
// are shown in a refusal: on POSIX the fixed list of system prefixes; on Windows the
// Windows folder, the program folders and ProgramData as this system has them, and the
// recycle bin and volume information of the system drive.
[[nodiscard]] const std::vector<std::string>& protected_directories();

}  // namespace tavrino::platform
