#include "platform/search_path.h"

// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <shlobj.h>
// clang-format on

#include <vector>

#include "platform/environment.h"
#include "platform/path_list.h"

namespace tavrino::platform {
namespace {

// The folder as the system has it for this user, or nothing.
std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::optional<std::string> text;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
        text = win::narrow(path);
    }
    ::CoTaskMemFree(path);
    if (text && text->empty()) text.reset();
    return text;
}

}  // namespace

// Where the tools we start install themselves by default on Windows:
//  - the Claude Code installer, uv and pipx (aider, graphify): %USERPROFILE%\.local\bin;
//  - rustup and cargo install: %USERPROFILE%\.cargo\bin;
//  - global npm packages (the npm-installed claude and other agent CLIs, as .cmd
//    wrappers): %APPDATA%\npm;
//  - winget's portable packages, installed for the user: %LOCALAPPDATA%\Microsoft\WinGet\Links;
//  - Git for Windows installed for the user only: %LOCALAPPDATA%\Programs\Git\cmd;
//  - Git for Windows, Node.js (and nvm-windows' link to the current version) and the
//    GitHub CLI installed for everyone: %ProgramFiles%\Git\cmd, %ProgramFiles%\nodejs,
//    %ProgramFiles%\GitHub CLI.
// The folders are asked of the system (its known folders) rather than read from
// %APPDATA% and the like, so that a program that started us with a bare environment
// does not hide them.
std::string augmented_search_path(const std::optional<std::string>& home,
                                  const std::optional<std::string>& path) {
    std::vector<std::string> entries;
    if (home && !home->empty()) {
        entries.push_back(*home + "\\.local\\bin");
        entries.push_back(*home + "\\.cargo\\bin");
    }
    if (const auto roaming = known_folder(FOLDERID_RoamingAppData)) {
        entries.push_back(*roaming + "\\npm");
    }
    if (const auto local = known_folder(FOLDERID_LocalAppData)) {
        entries.push_back(*local + "\\Microsoft\\WinGet\\Links");
        entries.push_back(*local + "\\Programs\\Git\\cmd");
    }
    if (const auto programs = known_folder(FOLDERID_ProgramFiles)) {
        entries.push_back(*programs + "\\Git\\cmd");
        entries.push_back(*programs + "\\nodejs");
        entries.push_back(*programs + "\\GitHub CLI");
    }

    // A name with a double quote cannot be written in a search path (and no Windows
    // folder has one); such an entry is left out rather than spoil the whole value.
    std::vector<std::string> writable;
    for (std::string& entry : entries) {
        if (join_path_list({entry})) writable.push_back(std::move(entry));
    }
    std::string joined = join_path_list(writable).value_or("");
    // The inherited value is already a search path of its own and goes on as it is.
    if (path) {
        if (!joined.empty()) joined.push_back(kPathListSeparator);
        joined += *path;
    }
    return joined;
}

std::string augmented_search_path() {
    // The user's own folder is USERPROFILE on Windows; HOME is seldom set there.
    return augmented_search_path(get_env("USERPROFILE"), get_env("PATH"));
}

}  // namespace tavrino::platform
