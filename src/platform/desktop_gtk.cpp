// The desktop module on Linux (built as a shared object of its own, see desktop_module.h):
// a GTK 3 window holding a WebKitGTK view of the loopback interface, a StatusNotifier tray
// icon, and GTK dialogs. Everything GTK is done on the thread that runs the event loop;
// other threads hand work to it and, for dialogs, wait for the answer.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#ifdef TAVRINO_HAVE_TRAY
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/desktop.h"
#include "platform/desktop_module.h"

namespace tavrino::platform {

namespace {

// Runs a desktop window, its tray icon and its dialogs on one GTK thread and exposes them through
// a C function table. Creation builds the window, then the web view inside it, then the tray, and
// the page is loaded once the session cookie has been stored. Calls from other threads go through
// `post`, which queues work for the event loop; dialog calls go through `ask`, which also
// registers the request so that the end of the loop can fail it. The mutex guards the end-of-loop
// flag and the pending requests, while the widget pointers belong to the shell's thread.
// Destroying the window clears those pointers and ends the loop, after which new work is refused.
constexpr const char* kWindowClosed = "a janela do aplicativo foi fechada";
constexpr const char* kTrayIconName = "tavrino-tray";

// One answer, handed from the shell's thread to the thread that asked.
template <typename T>
class Answer {
public:
    // The first value wins and later ones are dropped. This matters because a dialog's response
    // and the end of the loop can both try to answer the same request.
    void set(Result<T> value) {
        std::lock_guard lock(mutex_);
        if (value_) return;
        value_ = std::move(value);
        ready_.notify_all();
    }
    // Blocks until a value is there, returning at once if `set` ran first, since the predicate is
    // checked before sleeping. The value is moved out, so an answer can be waited for once.
    Result<T> wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Result<T>> value_;
};

// Converts a name from the file system's encoding to UTF-8. A name that cannot be converted is
// returned with its original bytes, so the result is not guaranteed to be valid UTF-8.
std::string utf8_filename(const char* filename) {
    gchar* text = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
    std::string out = text != nullptr ? text : filename;
    g_free(text);
    return out;
}

// Button texts are read with mnemonics; a label from the interface is shown as written.
std::string literal_label(const std::string& label) {
    // GTK takes a single underscore as the mark of a shortcut key and a doubled one as a plain
    // underscore: "save_all" becomes "save__all" and is displayed as "save_all".
    std::string out;
    for (char c : label) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

// Decodes an image held in memory. Returns null if the bytes cannot be decoded; otherwise the
// caller owns one reference to the result.
GdkPixbuf* pixbuf_from_png(std::string_view png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it hands out, so a reference of our own is needed for it to
        // outlive the loader.
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
        // A loader has to be closed before its last reference goes, even when decoding failed;
        // GdkPixbuf complains otherwise.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

bool starts_with(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).starts_with(prefix);
}

}  // namespace

// Holds the state behind one window. Signal handlers and posted work keep its raw address, so it
// lives on the heap and can be neither copied nor moved.
struct Shell {
    // Opens the window (hidden until `run`) and builds the tray. A tray that cannot be
    // built is left out. The icons are read here and not kept.
    static Result<std::unique_ptr<Shell>> create(DesktopOptions options);
    Shell() = default;
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    int run();
    void request_quit();
    void toggle_window();
    Result<std::optional<std::vector<std::string>>> choose(const FileDialogOptions& dialog_options,
                                                           bool saving);
    Result<bool> message(const MessageOptions& message_options);

    DesktopOptions options;
    std::string origin;  // "http://127.0.0.1:<port>"
    // Owned by GTK once built. This and `view` are null after the window is destroyed, which is
    // how work that arrives late finds out there is nothing left to act on.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
#ifdef TAVRINO_HAVE_TRAY
    AppIndicator* tray = nullptr;
#endif
    GtkWidget* tray_menu = nullptr;

    // Guards `loop_over`, `unanswered` and `next_request`. It is released before any callback
    // runs, because delivering an answer takes it again.
    std::mutex mutex;
    bool loop_over = false;
    // Dialogs asked for and not answered yet: each entry fails its waiter.
    std::map<std::uint64_t, std::function<void()>> unanswered;
    std::uint64_t next_request = 1;

    // Runs `work` on the shell's thread. False when the event loop is over.
    bool post(std::function<void()> work) {
        {
            // The lock covers just the check. The invocation below can run the work at once when
            // called on the thread that owns the main context, and work that delivers an answer
            // would then deadlock on this mutex.
            std::lock_guard lock(mutex);
            if (loop_over) return false;
        }
        // Work that misses the end of the loop is never run; a waiting dialog request is
        // answered by end_of_loop instead.
        auto* heap = new std::function<void()>(std::move(work));
        // GLib calls the last function to free the heap copy when the source goes away, so the
        // work is released whether or not it was run.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    // Asks the shell's thread to open a dialog and waits for its answer. `open` receives
    // the function that delivers the answer.
    template <typename T>
    Result<T> ask(std::function<void(std::function<void(Result<T>)>)> open) {
        // Shared by the waiter, the abandon entry and the delivery function, so a late delivery
        // still has something valid to write to after the waiter has returned.
        auto answer = std::make_shared<Answer<T>>();
        std::uint64_t id = 0;
        {
            // The request is registered before it is posted. If the loop ends between the two
            // steps, `end_of_loop` already sees the entry and the waiter does not hang.
            std::lock_guard lock(mutex);
            if (loop_over) return fail(kWindowClosed);
            id = next_request++;
            unanswered[id] = [answer] { answer->set(fail(kWindowClosed)); };
        }
        // Answers first and then drops the entry. Erasing an id that `end_of_loop` has already
        // taken away does nothing.
        auto deliver = [this, answer, id](Result<T> value) {
            answer->set(std::move(value));
            std::lock_guard lock(mutex);
            unanswered.erase(id);
        };
        // Posting happens outside the lock because `post` takes the same mutex. If the loop ended
        // in the meantime, the request is failed here.
        if (!post([open = std::move(open), deliver]() { open(deliver); })) {
            deliver(fail(kWindowClosed));
        }
        // Must not be reached on the shell's thread while the loop runs: the dialog is answered by
        // that very loop, which this wait would block.
        return answer->wait();
    }

    // Refuses further work and fails the requests still waiting. Both `run` and the destructor
    // call it; a second call finds no requests that the first one took.
    void end_of_loop() {
        std::map<std::uint64_t, std::function<void()>> left;
        {
            std::lock_guard lock(mutex);
            loop_over = true;
            // The entries are taken out under the lock and run after it is released. Since the
            // flag is set in the same step, no request can be registered once the map has been
            // emptied.
            left.swap(unanswered);
        }
        for (auto& [id, abandon] : left) abandon();
    }

    void toggle() {
        if (window == nullptr) return;
        if (gtk_widget_get_visible(window)) {
            gtk_widget_hide(window);
        } else {
            gtk_widget_show(window);
            gtk_window_present(GTK_WINDOW(window));
        }
    }

    void close_window() {
        // Destruction emits "destroy", and that handler clears `window`, so a second close request
        // does nothing.
        if (window != nullptr) gtk_widget_destroy(window);
    }

    void build_window();
    void build_web_view();
    void build_tray();
};

namespace {

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Shell*>(data);
    // Cleared before the callback and the end of the loop, so that work still queued, such as a
    // toggle or the cookie's completion, does not touch destroyed widgets.
    impl->window = nullptr;
    impl->view = nullptr;
    if (impl->options.on_window_destroyed) impl->options.on_window_destroyed();
    // Makes `gtk_main` in `run` return. Both the user closing the window and `close_window` arrive
    // here.
    gtk_main_quit();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Shell*>(data);
    // The cast below is valid for these two types; a response decision is an object of another
    // class.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string ours = impl->origin + "/";
    // Our own pages, and the loopback servers the preview frame shows.
    const bool inside = starts_with(uri, ours) || starts_with(uri, "http://127.0.0.1:") ||
                        starts_with(uri, "http://localhost:") || starts_with(uri, "about:blank");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside) return FALSE;
    // Reached for outside addresses and for new-window requests, even to our own pages, because
    // the shell has just one window.
    webkit_policy_decision_ignore(decision);
    // A link the user clicked on leaves for the browser instead of replacing the interface.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action) && !starts_with(uri, ours) &&
        impl->options.on_external_link && uri != nullptr) {
        impl->options.on_external_link(uri);
    }
    return TRUE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                   gpointer) {
    // The page's process died (out of memory, a crash): bring the interface back.
    webkit_web_view_reload(view);
    return TRUE;
}

// Completes the cookie request begun in `build_web_view`. The page is loaded from here rather than
// there so that its first request can already carry the cookie. After a failure the page is still
// loaded, just without it.
void on_cookie_added(GObject* source, GAsyncResult* result, gpointer data) {
    auto* impl = static_cast<Shell*>(data);
    GError* error = nullptr;
    if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
        std::cerr << "tavrino: a janela não recebeu o acesso à interface: "
                  << (error != nullptr ? error->message : "erro desconhecido") << '\n';
        g_clear_error(&error);
    }
    // The window may have been closed while the cookie was being stored.
    if (impl->view != nullptr) webkit_web_view_load_uri(impl->view, impl->options.page_url.c_str());
}

}  // namespace

// Builds the empty window without showing it. It has to come before `build_web_view`, which puts
// the view into this window.
void Shell::build_window() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

    GList* icons = nullptr;
    for (const DesktopIcon& icon : options.icons) {
        // An image that cannot be decoded is skipped, and the rest are still used. Appending
        // returns the list's head, which changes when the list was empty.
        if (GdkPixbuf* pixbuf = pixbuf_from_png(icon.png)) icons = g_list_append(icons, pixbuf);
    }
    if (icons != nullptr) {
        // The default list also covers windows that set no icons of their own, such as the
        // dialogs.
        gtk_window_set_default_icon_list(icons);
        gtk_window_set_icon_list(GTK_WINDOW(window), icons);
        // GTK holds its own references to the images by now, so both the list and our references
        // can go.
        g_list_free_full(icons, g_object_unref);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
}

void Shell::build_web_view() {
    std::error_code ignored;
    // A failure here is ignored, and the web view is still created with these paths.
    std::filesystem::create_directories(options.storage_dir, ignored);
    const std::string data_dir = options.storage_dir.string();
    const std::string cache_dir = (options.storage_dir / "cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);

    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // The view keeps the context and the context keeps the data manager, so our references can be
    // dropped. `cookies` is borrowed from the manager and stays usable below for the same reason.
    g_object_unref(context);
    g_object_unref(data);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
    // The page's own dark background shows while it loads, not a white flash.
    GdkRGBA background{0.051, 0.067, 0.090, 1.0};
    // The components run from 0 to 1; these come to about 13, 17 and 23 out of 255.
    webkit_web_view_set_background_color(view, &background);

    // Connected before anything is loaded, so the first navigation passes through the policy check
    // as well.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // The window takes ownership of the view, so destroying the window destroys the view with it.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // A session cookie (no expiry): held in memory by the web view, never written out.
    SoupCookie* cookie = soup_cookie_new(options.cookie_name.c_str(), options.cookie_value.c_str(),
                                         "127.0.0.1", "/", -1);
    soup_cookie_set_http_only(cookie, TRUE);
    soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
    // Asynchronous: `on_cookie_added` runs later from the event loop and starts loading the page.
    // The call takes a copy, so the cookie can be freed right after it.
    webkit_cookie_manager_add_cookie(cookies, cookie, nullptr, on_cookie_added, this);
    soup_cookie_free(cookie);
    // The characters are overwritten before clearing because `clear` by itself only changes the
    // length and leaves them in the buffer.
    std::fill(options.cookie_value.begin(), options.cookie_value.end(), '\0');
    options.cookie_value.clear();
}

// Adds the status-area icon and its menu. The early returns leave the shell without a tray and are
// not reported as errors. Without tray support at build time it does nothing.
void Shell::build_tray() {
#ifdef TAVRINO_HAVE_TRAY
    // Status-area hosts load the icon from a file, so it is written out.
    const DesktopIcon* best = nullptr;
    for (const DesktopIcon& icon : options.icons) {
        // Picks the size closest to 64 pixels: from 32, 48 and 128 the distances are 32, 16 and
        // 64, so 48 is chosen. On a tie, such as 48 and 80, the earlier icon stays.
        if (best == nullptr || std::abs(icon.size - 64) < std::abs(best->size - 64)) best = &icon;
    }
    if (best == nullptr) return;
    std::error_code ec;
    std::filesystem::create_directories(options.icon_dir, ec);
    const auto file = options.icon_dir / (std::string(kTrayIconName) + ".png");
    std::string current;
    if (std::ifstream in(file, std::ios::binary); in) {
        std::ostringstream text;
        text << in.rdbuf();
        current = text.str();
    }
    // Writes just when the contents differ, so a file left by an earlier run is reused. A missing
    // or unreadable file gives an empty string and so is normally written.
    if (current != best->png) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(best->png.data(), static_cast<std::streamsize>(best->png.size()));
        if (!out) return;
    }

    // Our own reference: the indicator holds another, and either may let go first.
    tray_menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    GtkWidget* toggle_item = gtk_menu_item_new_with_label(options.tray_toggle_label.c_str());
    GtkWidget* quit_item = gtk_menu_item_new_with_label(options.tray_quit_label.c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu), toggle_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu), quit_item);
    g_signal_connect(toggle_item, "activate",
                     G_CALLBACK(+[](GtkMenuItem*, gpointer data) { static_cast<Shell*>(data)->toggle(); }),
                     this);
    g_signal_connect(quit_item, "activate",
                     G_CALLBACK(+[](GtkMenuItem*, gpointer data) { static_cast<Shell*>(data)->close_window(); }),
                     this);
    // Menu items start hidden; without this the menu would open empty.
    gtk_widget_show_all(tray_menu);

    // Named by its full path: status-area hosts and the library's own fallback both
    // load a file given that way.
    tray = app_indicator_new("tavrino", file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // The menu already exists at this point and is released by the destructor.
    if (tray == nullptr) return;
    app_indicator_set_icon_full(tray, file.c_str(), options.tray_tooltip.c_str());
    app_indicator_set_title(tray, options.tray_tooltip.c_str());
    // The menu is attached before the toggle item is named as the secondary target, since that
    // target is looked for inside the indicator's menu.
    app_indicator_set_menu(tray, GTK_MENU(tray_menu));
    // StatusNotifier hosts open the menu on a left click; the other click toggles.
    app_indicator_set_secondary_activate_target(tray, toggle_item);
    // An indicator starts out passive, which hosts do not show.
    app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);
#endif
}

// Uses GTK, so it belongs on the shell's thread. Requests still waiting are failed first, and then
// the indicator goes before the menu it refers to.
Shell::~Shell() {
    end_of_loop();
#ifdef TAVRINO_HAVE_TRAY
    if (tray != nullptr) g_object_unref(tray);
#endif
    if (tray_menu != nullptr) {
        // Destroying a widget makes others drop their references; ours keeps the pointer valid
        // until the line below.
        gtk_widget_destroy(tray_menu);
        g_object_unref(tray_menu);
    }
    // True when the window was never closed, for example if `run` was never called. The handler is
    // disconnected first so that destroying the window neither calls `on_window_destroyed` nor
    // tries to quit a loop that is not running.
    if (window != nullptr) {
        g_signal_handlers_disconnect_by_data(window, this);
        gtk_widget_destroy(window);
    }
}

Result<std::unique_ptr<Shell>> Shell::create(DesktopOptions options) {
    g_set_prgname("tavrino");
    g_set_application_name(options.title.c_str());
    // Unlike `gtk_init`, this returns false when there is no display instead of ending the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("não foi possível abrir a tela (DISPLAY/WAYLAND_DISPLAY)");
    }
    // The interface is dark; native dialogs follow it.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    auto shell = std::make_unique<Shell>();
    shell->options = std::move(options);
    const std::string_view url = shell->options.page_url;
    const auto slash = url.find('/', url.find("://") + 3);
    shell->origin = std::string(url.substr(0, slash));

    shell->build_window();
    shell->build_web_view();
    shell->build_tray();
    // The span points at memory the caller need only keep during this call, so it is emptied
    // rather than left dangling.
    shell->options.icons = {};
    return shell;
}

// Must be called on the thread that created the shell. With the window already gone it skips the
// loop, but still marks it over so that later requests fail instead of waiting.
int Shell::run() {
    if (window != nullptr) {
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        gtk_main();
    }
    end_of_loop();
    return 0;
}

void Shell::request_quit() {
    // The result is ignored: when the loop is over there is no window left to close.
    post([this] { close_window(); });
}

void Shell::toggle_window() {
    post([this] { toggle(); });
}

namespace {

// Carries the delivery function to the response handler. The signal connection owns it and deletes
// it when the dialog goes.
struct ChooserRequest {
    std::function<void(Result<std::optional<std::vector<std::string>>>)> deliver;
};

// Turns the response into a list of paths. Cancelling or closing the dialog delivers an empty
// optional, which is an answer and not an error.
void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<ChooserRequest*>(data);
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = names; item != nullptr; item = item->next) {
            chosen->push_back(utf8_filename(static_cast<const char*>(item->data)));
        }
        // Frees both the list and the names in it; the loop above has already copied them.
        g_slist_free_full(names, g_free);
        if (chosen->empty()) chosen.reset();
    }
    // Delivered before the dialog is destroyed, because destroying it ends the connection that
    // owns `request`.
    request->deliver(std::move(chosen));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Sets where the dialog opens. An existing folder is opened as it is. For /tmp/report.txt the
// dialog opens in /tmp, and the name is suggested when saving or selected when opening an existing
// file. With a bare "report.txt" the folder is left to GTK.
void start_in(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
    if (default_path.empty()) return;
    std::error_code ec;
    const std::filesystem::path path(default_path);
    // The `error_code` overloads return false on failure instead of throwing, so an unreadable
    // path counts as not being a folder.
    if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    const auto parent = path.parent_path();
    if (!parent.empty() && std::filesystem::is_directory(parent, ec)) {
        gtk_file_chooser_set_current_folder(chooser, parent.c_str());
    }
    if (saving && path.has_filename()) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (std::filesystem::exists(path, ec)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// Builds the dialog without showing it. Saving takes precedence over the folder target and over
// multiple selection, as a save dialog yields a single name.
GtkWidget* file_dialog(GtkWidget* parent, const FileDialogOptions& options, bool saving) {
    const GtkFileChooserAction action =
        saving ? GTK_FILE_CHOOSER_ACTION_SAVE
               : (options.target == ChooserTarget::folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN);
    const char* accept = saving ? "_Salvar"
                                : (options.target == ChooserTarget::folder ? "_Selecionar" : "_Abrir");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.empty() ? nullptr : options.title.c_str(),
        parent != nullptr ? GTK_WINDOW(parent) : nullptr, action, "_Cancelar", GTK_RESPONSE_CANCEL,
        accept, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A dialog destroyed along with the window emits no response; its waiter is then answered by
    // `end_of_loop`.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Limits the choice to files with a local path, which is what the response handler asks for.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser,
                                         !saving && options.selection == ChooserSelection::multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    start_in(chooser, options.default_path, saving);
    return dialog;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> Shell::choose(const FileDialogOptions& dialog_options,
                                                               bool saving) {
    using Paths = std::optional<std::vector<std::string>>;
    // The options are captured by value because the caller can be released by the end of the loop,
    // while this work belongs to another thread. `window` is read inside, on the shell's thread.
    return ask<Paths>([this, dialog_options, saving](std::function<void(Result<Paths>)> deliver) {
        GtkWidget* dialog = file_dialog(window, dialog_options, saving);
        // The request is freed by the function given here once the connection ends, including when
        // no response ever came.
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_chooser_response),
                              new ChooserRequest{std::move(deliver)},
                              [](gpointer data, GClosure*) { delete static_cast<ChooserRequest*>(data); },
                              GConnectFlags{});
        // Shows the dialog and returns at once. The event loop keeps running, and the answer
        // arrives through the response handler.
        gtk_widget_show(dialog);
    });
}

namespace {

struct MessageRequest {
    std::function<void(Result<bool>)> deliver;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<MessageRequest*>(data);
    // Anything but OK or Yes is false, including closing the dialog from its title bar, even when
    // OK is the only button.
    request->deliver(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Shows a message and waits for the answer; it has the same threading rules as `choose`.
Result<bool> Shell::message(const MessageOptions& message_options) {
    return ask<bool>([this, message_options](std::function<void(Result<bool>)> deliver) {
        const MessageOptions& options = message_options;
        const GtkMessageType type = options.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                                    : options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                                           : GTK_MESSAGE_INFO;
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(
            window != nullptr ? GTK_WINDOW(window) : nullptr,
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
            GTK_BUTTONS_NONE, "%s", options.message.c_str());
        // `options` here is the message's own; an untitled message takes the application's title
        // from `this->options`.
        gtk_window_set_title(GTK_WINDOW(dialog),
                             options.title.empty() ? this->options.title.c_str() : options.title.c_str());
        // The underscore in a fallback text marks its shortcut key, so just custom labels are
        // escaped.
        auto label = [](const std::string& custom, const char* fallback) {
            return custom.empty() ? std::string(fallback) : literal_label(custom);
        };
        switch (options.buttons) {
            case MessageButtons::ok:
                gtk_dialog_add_button(GTK_DIALOG(dialog), label(options.ok_label, "_OK").c_str(),
                                      GTK_RESPONSE_OK);
                gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                break;
            case MessageButtons::ok_cancel:
                gtk_dialog_add_button(GTK_DIALOG(dialog),
                                      label(options.cancel_label, "_Cancelar").c_str(),
                                      GTK_RESPONSE_CANCEL);
                gtk_dialog_add_button(GTK_DIALOG(dialog), label(options.ok_label, "_OK").c_str(),
                                      GTK_RESPONSE_OK);
                gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                break;
            case MessageButtons::yes_no:
                // The cancel label names the No button and the OK label the Yes button.
                gtk_dialog_add_button(GTK_DIALOG(dialog), label(options.cancel_label, "_Não").c_str(),
                                      GTK_RESPONSE_NO);
                gtk_dialog_add_button(GTK_DIALOG(dialog), label(options.ok_label, "_Sim").c_str(),
                                      GTK_RESPONSE_YES);
                gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
                break;
        }
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                              new MessageRequest{std::move(deliver)},
                              [](gpointer data, GClosure*) { delete static_cast<MessageRequest*>(data); },
                              GConnectFlags{});
        gtk_widget_show(dialog);
    });
}

// ---- The module's side of desktop_module.h ------------------------------------------------

namespace {

std::string text_of(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Passes one text to the receiver, or drops it if there is none. It travels as a C string, so it
// ends at the first zero byte.
void send(const TavrinoDesktopSink* sink, const std::string& text) {
    if (sink != nullptr && sink->add != nullptr) sink->add(sink->target, text.c_str());
}

// Undoes the cast made in `module_create`; the handle is nothing but the address of a `Shell`.
Shell* shell_of(TavrinoDesktopShell* shell) { return reinterpret_cast<Shell*>(shell); }

// Builds a shell from the plain C options. The caller owns the returned handle and gives it back
// through `module_destroy`. Null means failure, with the reason sent to `error`. Exceptions are
// turned into that form because the function is `noexcept` and one escaping would end the process.
TavrinoDesktopShell* module_create(const TavrinoDesktopOptions* in,
                                   const TavrinoDesktopSink* error) noexcept {
    try {
        // Holds the icon descriptions until `create` returns. The image bytes are not copied and
        // stay in the caller's memory.
        std::vector<DesktopIcon> icons;
        for (std::size_t i = 0; i < in->icon_count; ++i) {
            icons.push_back(
                {.size = in->icons[i].size, .png = {in->icons[i].png, in->icons[i].png_size}});
        }
        // Copied out of `in` because the callbacks below run long after this call, when the
        // caller's structure may be gone.
        void* host = in->host;
        auto destroyed = in->on_window_destroyed;
        auto external = in->on_external_link;
        DesktopOptions options{
            .title = text_of(in->title),
            .width = in->width,
            .height = in->height,
            .min_width = in->min_width,
            .min_height = in->min_height,
            .page_url = text_of(in->page_url),
            .cookie_name = text_of(in->cookie_name),
            .cookie_value = text_of(in->cookie_value),
            .storage_dir = text_of(in->storage_dir),
            .developer_tools = in->developer_tools != 0,
            .icons = icons,
            .icon_dir = text_of(in->icon_dir),
            .tray_tooltip = text_of(in->tray_tooltip),
            .tray_toggle_label = text_of(in->tray_toggle_label),
            .tray_quit_label = text_of(in->tray_quit_label),
            .on_window_destroyed =
                [host, destroyed] {
                    if (destroyed != nullptr) destroyed(host);
                },
            .on_external_link =
                [host, external](const std::string& address) {
                    if (external != nullptr) external(host, address.c_str());
                },
        };
        auto shell = Shell::create(std::move(options));
        if (!shell) {
            send(error, shell.error());
            return nullptr;
        }
        // Releasing the pointer hands ownership to the caller.
        return reinterpret_cast<TavrinoDesktopShell*>(shell->release());
    } catch (const std::exception& e) {
        send(error, std::string("a janela do aplicativo não pôde ser criada: ") + e.what());
        return nullptr;
    }
}

// An exception becomes exit status 1; a normal end gives 0.
int module_run(TavrinoDesktopShell* shell) noexcept {
    try {
        return shell_of(shell)->run();
    } catch (...) {
        return 1;
    }
}

void module_request_quit(TavrinoDesktopShell* shell) noexcept {
    try {
        shell_of(shell)->request_quit();
    } catch (...) {
    }
}

void module_toggle_window(TavrinoDesktopShell* shell) noexcept {
    try {
        shell_of(shell)->toggle_window();
    } catch (...) {
    }
}

// Blocks until the user answers, so it is for threads other than the shell's. Yes sends one text
// per chosen path, No sends nothing, and a failure sends its reason.
int module_choose(TavrinoDesktopShell* shell, const TavrinoFileDialog* in,
                  const TavrinoDesktopSink* out) noexcept {
    try {
        const FileDialogOptions options{
            .title = text_of(in->title),
            .default_path = text_of(in->default_path),
            .target = (in->flags & kTavrinoDialogFolder) != 0 ? ChooserTarget::folder
                                                              : ChooserTarget::file,
            .selection = (in->flags & kTavrinoDialogMultiple) != 0 ? ChooserSelection::multiple
                                                                   : ChooserSelection::single,
        };
        auto chosen = shell_of(shell)->choose(options, (in->flags & kTavrinoDialogSave) != 0);
        if (!chosen) {
            send(out, chosen.error());
            return kTavrinoAnswerFailed;
        }
        // The outer result tells failure from success; the inner optional tells a choice from a
        // cancelled dialog.
        if (!*chosen) return kTavrinoAnswerNo;
        for (const std::string& path : **chosen) send(out, path);
        return kTavrinoAnswerYes;
    } catch (const std::exception& e) {
        send(out, e.what());
        return kTavrinoAnswerFailed;
    }
}

// Same answer codes as `module_choose`, but the receiver gets text just on failure. An unknown
// kind is shown as information, and an unknown set of buttons as a single OK.
int module_message(TavrinoDesktopShell* shell, const TavrinoMessageDialog* in,
                   const TavrinoDesktopSink* out) noexcept {
    try {
        const MessageOptions options{
            .message = text_of(in->message),
            .title = text_of(in->title),
            .kind = in->kind == kTavrinoMessageError     ? MessageKind::error
                    : in->kind == kTavrinoMessageWarning ? MessageKind::warning
                                                         : MessageKind::info,
            .buttons = in->buttons == kTavrinoButtonsOkCancel ? MessageButtons::ok_cancel
                       : in->buttons == kTavrinoButtonsYesNo  ? MessageButtons::yes_no
                                                              : MessageButtons::ok,
            .ok_label = text_of(in->ok_label),
            .cancel_label = text_of(in->cancel_label),
        };
        auto accepted = shell_of(shell)->message(options);
        if (!accepted) {
            send(out, accepted.error());
            return kTavrinoAnswerFailed;
        }
        return *accepted ? kTavrinoAnswerYes : kTavrinoAnswerNo;
    } catch (const std::exception& e) {
        send(out, e.what());
        return kTavrinoAnswerFailed;
    }
}

// Runs the destructor and its GTK calls, so it is for the shell's thread, after `module_run` has
// returned. A null handle is accepted.
void module_destroy(TavrinoDesktopShell* shell) noexcept { delete shell_of(shell); }

// Constant and static, so the pointer handed out below stays valid for as long as the module is
// loaded.
constexpr TavrinoDesktopModule kModule{
    .abi = kDesktopModuleAbi,
    .create = module_create,
    .run = module_run,
    .request_quit = module_request_quit,
    .toggle_window = module_toggle_window,
    .choose = module_choose,
    .message = module_message,
    .destroy = module_destroy,
};

}  // namespace

}  // namespace tavrino::platform

// The module's one exported symbol (everything else is hidden): its table, for the one
// version it speaks.
extern "C" __attribute__((visibility("default"))) const TavrinoDesktopModule*
tavrino_desktop_module(std::uint32_t abi) {
    // A caller built for another version gets null, so it does not read the table with a layout
    // that may differ.
    return abi == kDesktopModuleAbi ? &tavrino::platform::kModule : nullptr;
}
