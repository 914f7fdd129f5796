#pragma once
// Whether the test runs under Wine, which lacks a few things a real Windows has (the
// console's soft interrupt, real symbolic links); the tests that need them skip there
// with the reason, and only there.
#ifdef _WIN32
#include "platform/win_support.h"
#endif

namespace tavrino::test {

[[nodiscard]] inline bool running_under_wine() {
#ifdef _WIN32
    // Only Wine's ntdll exports its version.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace tavrino::test
