#pragma once
// Browser mode's presence on the desktop: where the system has no window of ours to keep
// the program in view (Windows until the web view can be had), a tray icon with a menu
// that opens the interface in the browser again and ends the program. On Linux the tray
// lives with the window, in the desktop module (desktop.h), and browser mode has none.
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "lib/result.h"
#include "platform/desktop.h"

namespace tavrino::platform {

// Whether browser mode opens the user's browser by itself (and keeps a tray icon) rather
// than printing the address for the user to open: true on Windows, where programs are
// started from the desktop and nobody reads a console; false on Linux, where the address
// is printed as it always was.
[[nodiscard]] bool opens_browser_by_default();

struct TrayOptions {
    // The application's icon in a few sizes (PNG); the one nearest the tray's size is used.
    std::span<const DesktopIcon> icons;
    std::string tooltip;
    std::string open_label;
    std::string quit_label;
    // Run on the tray's own thread, one at a time.
    std::function<void()> on_open;
    std::function<void()> on_quit;
};

class TrayIcon {
  public:
    // Shows the icon, served by a thread of its own until the TrayIcon goes. Fails with the
    // reason where the system has no tray for browser mode or the shell refused the icon.
    [[nodiscard]] static Result<std::unique_ptr<TrayIcon>> create(TrayOptions options);
    // Removes the icon and ends its thread; no callback runs after this returns. Not to be
    // called from a callback.
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    struct Impl;

  private:
    explicit TrayIcon(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrino::platform
