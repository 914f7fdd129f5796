/*
 * Works on the C library's own environment, turning a failed change into a Status with the errno
 * text.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrino::platform {

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later setenv or unsetenv may invalidate getenv's pointer.
    return std::string(value);
}

Status set_env(const char* name, const std::string& value) {
    // With 0 instead of 1, an existing value would silently stay.
    if (::setenv(name, value.c_str(), 1) != 0) {
        return fail(std::string("setenv ") + name + ": " + std::strerror(errno));
    }
    return {};
}

Status unset_env(const char* name) {
    if (::unsetenv(name) != 0) {
        return fail(std::string("unsetenv ") + name + ": " + std::strerror(errno));
    }
    return {};
}

}  // namespace tavrino::platform
