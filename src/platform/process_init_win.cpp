// Process-wide set-up made once at start, on Windows.
#include <cstdlib>
#include <string>

#include "platform/process_init.h"
#include "platform/win_support.h"

namespace tavrino::platform {
namespace {

UINT g_output_code_page = 0;

void restore_code_page() {
    if (g_output_code_page != 0) ::SetConsoleOutputCP(g_output_code_page);
}

}  // namespace

void init_process() {
    // A crash or a missing disk in this program or a child (the mode is inherited) ends
    // it with an error instead of a dialog that nobody in front of a browser would see.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // What this program prints is UTF-8; the console shows it as such, and gets its own
    // code page back when we leave.
    const UINT current = ::GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        g_output_code_page = current;
        std::atexit(restore_code_page);
    }
}

// Nothing runs beside this process to guard the children: each tree sits in a job object
// whose only handle is ours and which kills what is inside when that handle closes, so
// the system itself stops every tree when this process ends, however it ends. What is
// left is to have the registry of trees made before any thread can start a child.
void start_child_supervision() { (void)win::process_handle(0); }

std::string take_env(const char* name) {
    const std::wstring wide = win::widen(name);
    std::wstring value(256, L'\0');
    std::string out;
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) break;
        if (n < value.size()) {
            out = win::narrow(std::wstring_view(value.data(), n));
            break;
        }
        value.resize(n);
    }
    ::SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
    // The system's environment (what children get and other processes may read), then
    // the C runtime's two copies, which getenv and _wgetenv read.
    ::SetEnvironmentVariableW(wide.c_str(), nullptr);
    (void)::_wputenv_s(wide.c_str(), L"");
    (void)::_putenv_s(name, "");
    return out;
}

}  // namespace tavrino::platform
