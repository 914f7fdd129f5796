#include "platform/path_rules.h"

namespace tavrino::platform {

const std::vector<std::string>& protected_directories() {
    // The system's own trees on Linux and macOS, matched as plain prefixes.
    static const std::vector<std::string> directories = {
        "/etc",     "/proc",        "/sys",
        "/dev",     "/var/root",    "/System",
        "/Library", "/private/etc", "/private/var/root"};
    return directories;
}

}  // namespace tavrino::platform
