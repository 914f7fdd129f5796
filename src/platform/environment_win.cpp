#include "platform/environment.h"
#include "platform/win_support.h"

namespace tavrino::platform {

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = win::widen(name);
    // The size asked for can grow between the two calls when another thread sets the
    // variable, so ask again until the value fits.
    std::wstring value(128, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Zero is both "unset" and "set to the empty text"; only the error tells.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return win::narrow(value);
        }
        value.assign(length, L'\0');  // `length` counts the terminating NUL here
    }
}

Status set_env(const char* name, const std::string& value) {
    if (!::SetEnvironmentVariableW(win::widen(name).c_str(), win::widen(value).c_str())) {
        return fail(std::string("SetEnvironmentVariable ") + name + ": " + win::last_error_text());
    }
    return {};
}

Status unset_env(const char* name) {
    if (!::SetEnvironmentVariableW(win::widen(name).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        return fail(std::string("SetEnvironmentVariable ") + name + ": " + win::last_error_text());
    }
    return {};
}

}  // namespace tavrino::platform
