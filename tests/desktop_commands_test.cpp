// The desktop commands: open_external's checks and the opener it hands the address to,
// notifications as the notification service receives them (a service of our own on a
// private D-Bus), and the window shell's plug-in commands.
#include <gtest/gtest.h>

#ifdef TAVRINO_TEST_HAVE_GIO
#include <gio/gio.h>
#endif
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/desktop_commands.h"
#include "runtime/command_table.h"
#include "runtime/dispatcher.h"
#include "platform/opener.h"
#include "support/child.h"
#include "support/command_call.h"
#include "support/fakes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Records what would have reached the desktop; puts the previous services back.
class Recorder {
public:
    Recorder() : saved_(app::desktop_services()) {
        app::DesktopServices services;
        services.open_url = [this](const std::string& address) -> Status {
            opened.push_back(address);
            if (!opener_error.empty()) return fail(opener_error);
            return {};
        };
        services.notify = [this](const std::string& title, const std::string& message) -> Status {
            notified.emplace_back(title, message);
            return fail("no notification service here");
        };
        app::set_desktop_services(services);
    }
    ~Recorder() { app::set_desktop_services(saved_); }

    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::string>> notified;
    std::string opener_error;

private:
    app::DesktopServices saved_;
};

std::string error_of(const Result<json>& result) { return result ? std::string() : result.error(); }

// The two desktop rows of the command table, as the page invokes them.
using enum ArgType;
// Decodes the arguments as the dispatcher does and runs the row's handler.
Result<json> call_desktop(const std::string& name, const json& args) {
    AppContext ctx;
    return test::call_command(ctx, name, args);
}

TEST(OpenExternal, ChecksTheAddressAndOpensItTrimmed) {
    const std::string invalid = "URL inválida";
    const std::string only_http = "URL inválida: apenas http:// e https:// são permitidos";
    struct Case {
        std::string url;
        std::string error;   // empty: opened
        std::string opened;  // what the opener receives
    };
    const std::vector<Case> cases = {
        {"  https://example.com/docs?q=1  ", "", "https://example.com/docs?q=1"},
        {"\t\nhttp://localhost:5173/\u00a0", "", "http://localhost:5173/"},
        {"https://example.com/ação?q=a b#topo", "", "https://example.com/ação?q=a b#topo"},
        {"https://[::1]:8080/x", "", "https://[::1]:8080/x"},
        {"http://ana:segredo@example.com:8080/p", "", "http://ana:segredo@example.com:8080/p"},
        {"HTTPS://EXAMPLE.COM/", only_http, ""},
        {"Http://example.com", only_http, ""},
        {"file:///etc/passwd", only_http, ""},
        {"javascript:alert(1)", only_http, ""},
        {"mailto:ana@example.com", only_http, ""},
        {"ftp://example.com", only_http, ""},
        {"-https://example.com", invalid, ""},
        {"--help", invalid, ""},
        {"https://example.com/a\nb", invalid, ""},
        {"https://exa\tmple.com/", invalid, ""},
        {"https://example.com/a\u0085b", invalid, ""},
        {"https://example.com/\x7f", invalid, ""},
        {"", invalid, ""},
        {"   ", invalid, ""},
        {"https://exa mple.com/", "URL inválida: invalid domain character", ""},
        {"https://", "URL inválida: empty host", ""},
        {"http://example.com:99999/", "URL inválida: invalid port number", ""},
        {"http://example.com:80a/", "URL inválida: invalid port number", ""},
        {"https://[::1/", "URL inválida: invalid IPv6 address", ""},
        {"https://[::ffff:192.0.2.1]/", "", "https://[::ffff:192.0.2.1]/"},
        {"https://[1:2:3:4:5:6:7:8:9]/", "URL inválida: invalid IPv6 address", ""},
        {"https://[fe80::1%eth0]/", "URL inválida: invalid IPv6 address", ""},
        {"https://[::12345]/", "URL inválida: invalid IPv6 address", ""},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        auto result = call_desktop("open_external", {{"url", c.url}});
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << c.url << ": " << error_of(result);
            EXPECT_TRUE(result->is_null());
            EXPECT_EQ(recorder.opened, std::vector<std::string>{c.opened}) << c.url;
        } else {
            EXPECT_EQ(error_of(result), c.error) << c.url;
            EXPECT_TRUE(recorder.opened.empty()) << c.url;
        }
    }
}

TEST(OpenExternal, OpenerFailureIsTheCommandsError) {
    Recorder recorder;
    recorder.opener_error = "xdg-open: No such file or directory";
    auto result = call_desktop("open_external", {{"url", "https://example.com"}});
    EXPECT_EQ(error_of(result), "xdg-open: No such file or directory");
}

TEST(OpenExternal, DesktopOpenerGetsTheAddressAsOneArgumentAndIsDetached) {
    TempDir tmp;
    const fs::path bin = tmp.path() / "bin";
    fs::create_directories(bin);
    test::install_fake(bin, "xdg-open", "xdg-open");
    const fs::path log = tmp.path() / "opener.log";
    ScopedEnv env;
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    env.set("FAKE_OPENER_LOG", log.string());

    const std::string address = "https://example.com/a b?x=$(touch pwned)&y=`id`";
    ASSERT_TRUE(platform::open_with_default_handler(address));
    std::vector<std::string> lines;
    for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    EXPECT_NE(lines[2], "parent=" + std::to_string(getpid())) << "the opener must not be our child";
    EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));

    env.set("PATH", (tmp.path() / "empty").string());
    auto missing = platform::open_with_default_handler("https://example.com");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("xdg-open: ")) << missing.error();
}

TEST(NativeNotification, IsOneLineOfLiteralTextAndNeverFails) {
    Recorder recorder;
    const std::string title = "It's $HOME and `whoami` ''";
    auto result = call_desktop("send_native_notification",
                                     {{"title", title}, {"message", "linha 1\r\nlinha 2\nlinha 3\r"}});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_TRUE(result->is_null());
    ASSERT_EQ(recorder.notified.size(), 1u);
    EXPECT_EQ(recorder.notified[0].first, title);
    EXPECT_EQ(recorder.notified[0].second, "linha 1 linha 2 linha 3");
}

#ifdef TAVRINO_TEST_HAVE_GIO
// A desktop notification service of our own, on a private session bus.
class FakeNotificationService {
public:
    struct Call {
        std::string app_name;
        std::string summary;
        std::string body;
        int expire_timeout = 0;
    };

    explicit FakeNotificationService(const std::string& address, bool body_markup)
        : body_markup_(body_markup) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::starting; });
    }
    ~FakeNotificationService() {
        if (loop_ != nullptr) g_main_loop_quit(loop_);
        thread_.join();
    }
    [[nodiscard]] bool ready() {
        std::lock_guard lock(mutex_);
        return state_ == State::serving;
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    enum class State { starting, serving, failed };

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationService*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* with[] = {"body", "body-markup", nullptr};
            const gchar* without[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(^as)", self->body_markup_ ? with : without));
            return;
        }
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        {
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back({app, summary, body, timeout});
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }

    void serve(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method></interface></node>",
            nullptr);
        const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
        bool ok = bus != nullptr && node != nullptr &&
                  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr) != 0;
        if (ok) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            ok = reply != nullptr;
            if (reply != nullptr) g_variant_unref(reply);
        }
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex_);
            state_ = ok ? State::serving : State::failed;
        }
        changed_.notify_all();
        if (ok) g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool body_markup_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;
    std::vector<Call> calls_;
};

TEST(NativeNotification, ReachesTheDesktopServiceLiterally) {
    TempDir tmp;
    test::Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                     "--address=unix:path=" + (tmp.path() / "bus").string()},
                    {});
    auto address = bus.read_line();
    ASSERT_TRUE(address.has_value()) << "dbus-daemon (Debian package dbus-daemon) did not start: "
                                     << bus.stderr_text();
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", *address);

    struct Case {
        bool body_markup;
        std::string message;
        std::string body;  // as the service receives it
    };
    const std::vector<Case> cases = {
        {false, "linha 1\nlinha <2> & \"3\"", "linha 1 linha <2> & \"3\""},
        {true, "linha 1\r\nlinha <b>2</b> & 3", "linha 1 linha &lt;b&gt;2&lt;/b&gt; &amp; 3"},
    };
    const std::string title = "It's $HOME, `id` and $(whoami)";
    for (const Case& c : cases) {
        FakeNotificationService service(*address, c.body_markup);
        ASSERT_TRUE(service.ready());
        auto result = call_desktop("send_native_notification", {{"title", title}, {"message", c.message}});
        ASSERT_TRUE(result.has_value()) << error_of(result);
        const auto calls = service.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].app_name, "Tavrino ADE");
        EXPECT_EQ(calls[0].summary, title);
        EXPECT_EQ(calls[0].body, c.body);
        EXPECT_EQ(calls[0].expire_timeout, 10000);
    }
    bus.signal(SIGTERM);
    (void)bus.wait();

    // No bus at all: the command still succeeds.
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", tmp.path().string() + "/none");
    auto result = call_desktop("send_native_notification", {{"title", "t"}, {"message", "m"}});
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_TRUE(result->is_null());
}

#endif  // TAVRINO_TEST_HAVE_GIO

// Native dialogs that answer as told and remember what they were asked.
class ScriptedDialogs : public platform::NativeDialogs {
public:
    Result<std::optional<std::vector<std::string>>> choose(const platform::FileDialogOptions& o) override {
        chooser = o;
        if (o.selection == platform::ChooserSelection::multiple) {
            return std::optional<std::vector<std::string>>({"/w/a.txt", "/w/b.txt"});
        }
        return std::optional<std::vector<std::string>>({"/w/one"});
    }
    Result<std::optional<std::string>> choose_save_path(const platform::FileDialogOptions& o) override {
        chooser = o;
        return std::optional<std::string>();
    }
    Result<bool> message(const platform::MessageOptions& o) override {
        box = o;
        return o.buttons != platform::MessageButtons::ok;
    }
    platform::FileDialogOptions chooser;
    platform::MessageOptions box;
};

Result<json> call_plugin(const std::string& name, const json& args) {
    AppContext ctx;
    for (const CommandSpec& row : app::shell_plugin_commands()) {
        if (row.name != name) continue;
        auto decoded = decode_args(row, args);
        if (!decoded) return fail(decoded.error());
        return row.handler(ctx, *decoded);
    }
    return fail("no such plug-in command: " + name);
}

TEST(ShellPlugins, ModeAndDialogsFollowTheWindow) {
    Recorder recorder;  // also puts the services back afterwards
    EXPECT_EQ(call_plugin("plugin:app|mode", json::object()).value(), "browser");
    const std::string no_dialogs = error_of(call_plugin("plugin:dialog|open", {{"directory", true}}));
    EXPECT_TRUE(no_dialogs.starts_with("Diálogos nativos só existem na janela")) << no_dialogs;

    ScriptedDialogs dialogs;
    auto services = app::desktop_services();
    services.dialogs = &dialogs;
    app::set_desktop_services(services);
    EXPECT_EQ(call_plugin("plugin:app|mode", json::object()).value(), "desktop");

    struct Case {
        std::string name;
        json args;
        json expected;
    };
    const std::vector<Case> cases = {
        {"plugin:dialog|open", {{"directory", true}, {"title", "Pasta"}, {"defaultPath", "/w"}}, "/w/one"},
        {"plugin:dialog|open", {{"multiple", true}}, json::array({"/w/a.txt", "/w/b.txt"})},
        {"plugin:dialog|save", {{"defaultPath", "/w/report.md"}}, nullptr},
        {"plugin:dialog|message", {{"message", "Seguir?"}, {"buttons", "yesNo"}}, true},
        {"plugin:dialog|message", {{"message", "Pronto"}}, false},
    };
    for (const Case& c : cases) {
        auto result = call_plugin(c.name, c.args);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.name << ' ' << c.args.dump();
    }
    EXPECT_EQ(dialogs.chooser.default_path, "/w/report.md");
    EXPECT_EQ(dialogs.box.message, "Pronto");
    EXPECT_EQ(dialogs.box.buttons, platform::MessageButtons::ok);

    auto folder = call_plugin("plugin:dialog|open", {{"directory", true}, {"title", "Pasta"}});
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(dialogs.chooser.target, platform::ChooserTarget::folder);
    EXPECT_EQ(dialogs.chooser.title, "Pasta");

    EXPECT_EQ(error_of(call_plugin("plugin:dialog|message", {{"message", "x"}, {"kind", "fatal"}})),
              "tipo de mensagem desconhecido: fatal (info, warning ou error)");
    EXPECT_EQ(error_of(call_plugin("plugin:dialog|message", {{"message", "x"}, {"buttons", "all"}})),
              "botões desconhecidos: all (ok, okCancel ou yesNo)");
    EXPECT_FALSE(call_plugin("plugin:dialog|message", json::object()).has_value());
}

}  // namespace
}  // namespace tavrino
