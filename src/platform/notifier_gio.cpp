// Notifications through the desktop's org.freedesktop.Notifications service on the
// session bus (every Linux desktop has one), spoken to with GIO's D-Bus client.
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lib/product.h"
#include "platform/notifier.h"

namespace tavrino::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

// The session bus address, without GLib's fallback of launching a bus of our own (which
// would leave a daemon behind that nobody listens to).
std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return std::string(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "erro desconhecido";
    if (error != nullptr) g_error_free(error);
    return text;
}

bool supports_body_markup(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        // Unknown: escaping is the safe guess, as a service that reads markup would
        // otherwise swallow text between angle brackets.
        return true;
    }
    GVariantIter* caps = nullptr;
    g_variant_get(reply, "(as)", &caps);
    bool markup = false;
    const gchar* cap = nullptr;
    while (g_variant_iter_loop(caps, "&s", &cap)) {
        if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(caps);
    g_variant_unref(reply);
    return markup;
}

}  // namespace

Status show_desktop_notification(const std::string& title, const std::string& body,
                                 std::chrono::milliseconds display) {
    const auto address = session_bus_address();
    if (!address) return fail("nenhum barramento de sessão D-Bus para as notificações");

    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) return fail("notificação: " + take_error(error));

    // The summary is plain text by definition; the body is markup on services that say
    // so, and must then be escaped to show exactly what was given.
    std::string shown_body = body;
    if (supports_body_markup(bus)) {
        gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
        shown_body = escaped;
        g_free(escaped);
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    GVariant* args = g_variant_new("(susssasa{sv}i)", kWindowTitle, 0u, "", title.c_str(),
                                   shown_body.c_str(), nullptr, &hints,
                                   static_cast<gint32>(display.count()));
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Notify", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    Status outcome;
    if (reply == nullptr) {
        outcome = fail("notificação: " + take_error(error));
    } else {
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return outcome;
}

}  // namespace tavrino::platform
