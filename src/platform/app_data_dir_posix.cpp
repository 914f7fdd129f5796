#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/app_data_dir.h"

namespace tavrino::platform {
namespace {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                   entry->pw_dir[0] == '/') {
        return entry->pw_dir;
    }
    return {};
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view bundle_id) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / bundle_id;
    }
    std::filesystem::path home = home_dir();
    if (home.empty()) return ".";
    return home / ".local" / "share" / bundle_id;
}

}  // namespace tavrino::platform
