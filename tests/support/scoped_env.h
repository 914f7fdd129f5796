#pragma once
// Environment variables changed for one test and put back afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/win_support.h"
#endif

namespace tavrino::test {

// The variable's value in this process, nothing when it is unset (UTF-8 on every system).
inline std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
    const std::wstring wide = platform::win::widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(wide.c_str(), value.data(), size));
    return platform::win::narrow(value);
#else
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// Sets the variable, or removes it when `value` is nothing. On Windows both the system's
// block (what children get) and the C runtime's copy (what getenv reads) change.
inline void put_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    const std::wstring wide = platform::win::widen(name);
    const std::wstring wide_value = value ? platform::win::widen(*value) : std::wstring();
    ::SetEnvironmentVariableW(wide.c_str(), value ? wide_value.c_str() : nullptr);
    ::_wputenv_s(wide.c_str(), wide_value.c_str());
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) put_env(name, old);
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) saved_[name] = get_env(name);
        put_env(name, value);
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tavrino::test
