#include "platform/path_rules.h"

// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <shlobj.h>
// clang-format on

namespace tavrino::platform {
namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string text;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
        text = win::narrow(path);
    }
    ::CoTaskMemFree(path);
    return text;
}

std::vector<std::string> read_protected_directories() {
    std::vector<std::string> directories;
    auto add = [&](std::string directory) {
        while (directory.size() > 3 && (directory.back() == '\\' || directory.back() == '/')) {
            directory.pop_back();
        }
        // A folder this system lacks (no 32-bit programs folder) adds nothing; a drive
        // root would take the whole drive.
        if (directory.size() <= 3) return;
        for (const std::string& known : directories) {
            if (same_name(known, directory, PathStyle::windows)) return;
        }
        directories.push_back(std::move(directory));
    };
    // Asked of the system rather than read from %SystemRoot% and the like, which the
    // user's environment (or a program that started us) could have changed.
    std::string windows = known_folder(FOLDERID_Windows);
    if (windows.empty()) {
        wchar_t buffer[MAX_PATH + 1];
        const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
        if (length > 0 && length <= MAX_PATH) windows = win::narrow({buffer, length});
    }
    // Without it the most protected folder would be missing; the usual place stands in.
    if (windows.empty()) windows = "C:\\Windows";
    add(windows);
    add(known_folder(FOLDERID_ProgramFiles));
    add(known_folder(FOLDERID_ProgramFilesX86));
    add(known_folder(FOLDERID_ProgramData));
    const std::string drive = windows.substr(0, 2);
    if (has_drive(drive)) {
        add(drive + "\\$Recycle.Bin");
        add(drive + "\\System Volume Information");
        add(drive + "\\Recovery");
    }
    return directories;
}

}  // namespace

const std::vector<std::string>& protected_directories() {
    static const std::vector<std::string> directories = read_protected_directories();
    return directories;
}

}  // namespace tavrino::platform
