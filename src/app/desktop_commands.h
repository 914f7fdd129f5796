#pragma once
// The desktop touch points the interface reaches through the bridge: opening web links in
// the user's browser, desktop notifications, and the window shell's own plug-in commands
// (which mode the page runs in, native dialogs).
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.h"
#include "platform/dialogs.h"

namespace tavrino::app {

inline constexpr std::chrono::milliseconds kNotificationDisplay{10000};

// What the commands reach the desktop through. Start-up installs the real ones (and the
// window's dialogs in desktop mode); tests put recorders in their place.
struct DesktopServices {
    // Opens an address with the desktop's default handler.
    std::function<Status(const std::string& address)> open_url;
    // Shows a notification for about kNotificationDisplay.
    std::function<Status(const std::string& title, const std::string& message)> notify;
    // The window's native dialogs; none in browser mode.
    platform::NativeDialogs* dialogs = nullptr;
};

// The desktop's own opener and notification service, no dialogs.
[[nodiscard]] DesktopServices system_desktop_services();
// Replaces the services every later command uses.
void set_desktop_services(DesktopServices services);
[[nodiscard]] DesktopServices desktop_services();

// The checks `open_external` makes: the trimmed address when it may be opened, else the
// message for the user.
[[nodiscard]] Result<std::string> checked_external_url(std::string_view url);
// Carriage returns removed, line feeds made spaces: a notification is one line.
[[nodiscard]] std::string one_line(std::string_view text);

[[nodiscard]] Result<json> handle_open_external(AppContext& ctx, const Args& args);
[[nodiscard]] Result<json> handle_send_native_notification(AppContext& ctx, const Args& args);

// The window shell's own commands, served beside the command table under their plug-in
// names: "plugin:app|mode", "plugin:dialog|open", "plugin:dialog|save",
// "plugin:dialog|message", "plugin:updater|check", "plugin:updater|install".
[[nodiscard]] std::span<const CommandSpec> shell_plugin_commands();

}  // namespace tavrino::app
