// The window shell on Windows. The window would be a WebView2, whose SDK this build does not
// have: there is no window to open, and the program runs in browser mode, with the tray
// icon of tray.h and the system's own dialogs (dialogs.h) in its place.
// clang-format off
#include "platform/win_support.h"
// clang-format on

#include <algorithm>
#include <string>

#include "platform/desktop.h"

namespace tavrino::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoWindow =
    "a janela do aplicativo precisa do WebView2, que esta compilação não tem";

}  // namespace

// The desktop is always there for a program the user started from it.
bool display_available() { return true; }

fs::path desktop_module_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer).parent_path();
        }
        // Cut short: the path is longer than the buffer (long path support is on).
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

Status load_desktop_module() { return fail(kNoWindow); }

bool desktop_available() { return false; }

struct DesktopShell::Impl {};

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopShell::~DesktopShell() = default;

Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopOptions options) {
    // The secret goes as it would have after being handed to the web view.
    std::fill(options.cookie_value.begin(), options.cookie_value.end(), '\0');
    return fail(kNoWindow);
}

// No shell is ever made, so none of these is reached; they answer as a shell without a
// window would.
int DesktopShell::run() { return 1; }

void DesktopShell::request_quit() {}

void DesktopShell::toggle_window() {}

Result<std::optional<std::vector<std::string>>> DesktopShell::choose(const FileDialogOptions&) {
    return fail(kNoWindow);
}

Result<std::optional<std::string>> DesktopShell::choose_save_path(const FileDialogOptions&) {
    return fail(kNoWindow);
}

Result<bool> DesktopShell::message(const MessageOptions&) { return fail(kNoWindow); }

}  // namespace tavrino::platform
