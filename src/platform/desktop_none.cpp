// Built without GTK and WebKitGTK: no window shell, the interface is used in a browser.
#include "platform/desktop.h"

namespace tavrino::platform {

namespace {
constexpr const char* kNoShell = "esta compilação não tem a janela do aplicativo (sem GTK/WebKitGTK)";
}

// Empty, yet defined: the destructor below must see a complete Impl to delete what impl_ holds.
struct DesktopShell::Impl {};

bool desktop_available() { return false; }

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopShell::~DesktopShell() = default;

// Fails for any options, so run and the two window calls below have nothing to act on. The dialog
// calls fail with the same text, so that a missing window is not read as a cancel.
Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopOptions) { return fail(kNoShell); }

int DesktopShell::run() { return 0; }
void DesktopShell::request_quit() {}
void DesktopShell::toggle_window() {}

Result<std::optional<std::vector<std::string>>> DesktopShell::choose(const FileDialogOptions&) {
    return fail(kNoShell);
}
Result<std::optional<std::string>> DesktopShell::choose_save_path(const FileDialogOptions&) {
    return fail(kNoShell);
}
Result<bool> DesktopShell::message(const MessageOptions&) { return fail(kNoShell); }

}  // namespace tavrino::platform
