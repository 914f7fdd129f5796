// Linux prints the address in browser mode and keeps its tray icon with the window, in the
// desktop module: there is no tray of browser mode's own.
#include "platform/tray.h"

namespace tavrino::platform {

bool opens_browser_by_default() { return false; }

struct TrayIcon::Impl {};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIcon::~TrayIcon() = default;

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayOptions) {
    return fail("o modo navegador não tem ícone na bandeja neste sistema");
}

}  // namespace tavrino::platform
