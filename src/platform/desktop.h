#pragma once
// The desktop window shell: one native window showing the interface from the loopback
// server, the tray icon with its menu, and native dialogs. Linux: GTK 3 + WebKitGTK 4.1,
// the tray through StatusNotifier (libayatana-appindicator), all in a module of their own
// (desktop_module.h) that is loaded only when a window is to be opened, so that browser
// mode neither needs the toolkit installed nor carries it in memory.
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/dialogs.h"

namespace tavrino::platform {

// The signal that runs the tray's "show / hide", so that scripts and tests can drive the
// window without a status area (SIGUSR1 belongs to the web engine's garbage collector);
// 0 where the system has no such signal.
#ifdef _WIN32
inline constexpr int kToggleWindowSignal = 0;
#else
inline constexpr int kToggleWindowSignal = SIGUSR2;
#endif

struct DesktopIcon {
    int size = 0;            // pixels, square
    std::string_view png;    // the image file's bytes
};

struct DesktopOptions {
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // The interface's address (http://127.0.0.1:<port>/), without any secret in it.
    std::string page_url;
    // The session cookie that lets the page in. It is handed to the web view's cookie
    // store directly, so the secret never appears in an address, a log or a command line.
    std::string cookie_name;
    std::string cookie_value;
    // Where the web view keeps the page's local storage.
    std::filesystem::path storage_dir;
    // Whether the web view offers its developer tools (the inspector).
    bool developer_tools = false;
    // The application's icon in a few sizes, for the window and the tray.
    std::span<const DesktopIcon> icons;
    // Where the tray icon's image file is written (status-area hosts load it by name).
    std::filesystem::path icon_dir;
    std::string tray_tooltip;
    std::string tray_toggle_label;
    std::string tray_quit_label;
    // Runs on the shell's thread once the window has been destroyed, before the event
    // loop ends.
    std::function<void()> on_window_destroyed;
    // A link the user followed to somewhere outside the interface: it is not opened in
    // the window, but handed here (to open it in the user's browser). Shell's thread.
    std::function<void(const std::string& address)> on_external_link;
};

// Whether the session has a display to show a window on (DISPLAY or WAYLAND_DISPLAY).
[[nodiscard]] bool display_available();

// Loads the desktop module, found beside the executable under the name fixed at build
// time (`desktop_module_path`). Only the first call loads; later ones give its outcome.
// Fails with the reason for the user: the module missing, the toolkit's libraries not
// installed, or a module of another version.
[[nodiscard]] Status load_desktop_module();
// Where the module is looked for: the executable's own folder, never anything the
// environment or the working directory could point elsewhere.
[[nodiscard]] std::filesystem::path desktop_module_path();

// Whether a window can be shown: a display, and the module loaded (loads it).
[[nodiscard]] bool desktop_available();

class DesktopShell : public NativeDialogs {
public:
    // Opens the window (hidden until `run`) and builds the tray. A tray that cannot be
    // built is left out. Call on the thread that will call `run`. Loads the module when
    // that has not been done.
    [[nodiscard]] static Result<std::unique_ptr<DesktopShell>> create(DesktopOptions options);
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Shows the window and runs the event loop until the window is gone; the exit status.
    [[nodiscard]] int run();

    // From any thread. Closes the window: the same clean-up as the user closing it.
    void request_quit();
    // From any thread. The tray's "show / hide": hides a visible window, shows and focuses
    // a hidden one.
    void toggle_window();

    [[nodiscard]] Result<std::optional<std::vector<std::string>>> choose(
        const FileDialogOptions& options) override;
    [[nodiscard]] Result<std::optional<std::string>> choose_save_path(
        const FileDialogOptions& options) override;
    [[nodiscard]] Result<bool> message(const MessageOptions& options) override;

    struct Impl;

private:
    explicit DesktopShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrino::platform
