/*
 * Carries the page's requests to the desktop: opening web addresses, showing notifications and
 * running native dialogs, all through one replaceable set of services. A handler takes a copy of
 * that set under a lock when it runs, so a replacement affects later commands and not one already
 * under way. An address is trimmed, then checked for scheme and syntax, and the opener receives
 * the trimmed text rather than the encoded form built for the check. Dialog handlers turn a
 * cancelled choice into null and the lack of a window into an error. A constant table ties plug-in
 * command names to handlers and argument lists.
 */
#include "app/desktop_commands.h"


#include <mutex>

// Boost.URL is compiled here, in this one file, rather than as a separate library.
#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>

#include "app/updater.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/notifier.h"
#include "platform/opener.h"

namespace tavrino::app {

namespace {

// Serves both as a whole message and as the prefix of a longer one, as in "URL inválida: empty
// host".
constexpr const char* kInvalidUrl = "URL inválida";
constexpr const char* kOnlyHttp = "URL inválida: apenas http:// e https:// são permitidos";
constexpr const char* kDangerousScheme = "Protocolo perigoso bloqueado";
constexpr const char* kNoNativeDialogs =
    "Diálogos nativos só existem na janela do aplicativo; no navegador a interface usa os seus "
    "próprios.";

// Guards the object behind installed(); hold it for as long as the reference from there is in use.
std::mutex g_services_mutex;

// Built on the first call, so commands work with the system services even if set_desktop_services
// was never called. It returns a reference to shared state and takes no lock itself: the caller
// must already hold g_services_mutex.
DesktopServices& installed() {
    static DesktopServices services = system_desktop_services();
    return services;
}

// Decodes whole characters rather than testing bytes, because the range 127 to 159 also occurs as
// continuation bytes of ordinary letters: "É" is C3 89 in UTF-8, and a byte test would refuse it
// for the 89.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decode_utf8_at(text, i, length);
        if (c == 0 || c < 32 || (c >= 127 && c <= 159)) return true;
        i += length;
    }
    return false;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that may stand unencoded in a path, query or fragment. "%" and "#" are left out on
// purpose, since encoded_tail accepts them only in certain positions.
bool allowed_in_tail(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// Browsers take addresses with spaces, accents or brackets in the path and encode them as
// they go; the strict grammar below only sees that encoded form.
std::string encoded_tail(std::string_view tail) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    bool fragment = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (allowed_in_tail(c)) {
            // An existing escape such as "%20" keeps its percent sign, and its two digits pass as
            // plain characters on the next rounds. A stray one is encoded: "50%" becomes "50%25".
            out.push_back(c);
        } else if (c == '%' && i + 2 < tail.size() && is_hex(tail[i + 1]) && is_hex(tail[i + 2])) {
            // Only the first "#" starts the fragment; a later one is data and becomes "%23".
            out.push_back(c);
        } else if (c == '#' && !fragment) {
            fragment = true;
            out.push_back(c);
        } else {
            // Works byte by byte, so "é" (C3 A9) becomes "%C3%A9". The cast to unsigned matters:
            // with a negative char the shift below would give an index outside kDigits.
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0xf]);
        }
    }
    return out;
}

// The host and port of an http(s) address, checked the way browsers check them.
Status check_authority(std::string_view authority) {
    // Drops the user information from this local view only: "user:pw@host:81" leaves "host:81".
    // The last "@" is taken, so what follows it is the host. parse_http_url still hands the full
    // authority to the strict parser.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 address has colons of its own, so the port can only be looked for after the closing
    // bracket. "[::1]:8080" gives the address "::1" and the port "8080".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid IPv6 address");
        host = authority.substr(0, close + 1);
        if (!boost::urls::parse_ipv6_address(authority.substr(1, close - 1))) {
            return fail("invalid IPv6 address");
        }
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return fail("invalid IPv6 address");
            port = rest.substr(1);
        }
    } else {
        // The last colon splits off the port. In "a:b:80" the host is then "a:b", which the
        // character check below refuses for its remaining colon.
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty()) return fail("empty host");
        for (char c : host) {
            if (std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
                return fail("invalid domain character");
            }
        }
    }
    // The length is limited before the digits are added up, so the sum cannot exceed 99999 and
    // cannot overflow. An empty port, as in "host:", passes with the value 0.
    if (port.size() > 5) return fail("invalid port number");
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return fail("invalid port number");
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 65535 is accepted and 65536 is refused.
    if (value > 65535) return fail("invalid port number");
    return {};
}

// The text must contain "://", which checked_external_url has made sure of; without it the offset
// below would be meaningless. The result is only a verdict: the encoded copy is thrown away.
Status parse_http_url(std::string_view text) {
    const auto after_scheme = text.find("://") + 3;
    const auto tail_start = text.find_first_of("/?#", after_scheme);
    const std::string_view authority =
        text.substr(after_scheme, tail_start == std::string_view::npos ? std::string_view::npos
                                                                       : tail_start - after_scheme);
    if (auto checked = check_authority(authority); !checked) return checked;
    // Scheme and authority go in unchanged and only the tail is encoded, so the strict parser
    // still judges the host as it was written.
    std::string strict(text.substr(0, after_scheme));
    strict += authority;
    if (tail_start != std::string_view::npos) strict += encoded_tail(text.substr(tail_start));
    auto parsed = boost::urls::parse_uri(strict);
    if (!parsed) return fail("invalid URL syntax (" + parsed.error().message() + ")");
    return {};
}

// An absent argument and an empty one look the same to the dialogs: both arrive as "".
std::string text_arg(const Args& args, std::string_view key) {
    return args.opt<std::string>(key).value_or("");
}

// Tests the same pointer as dialogs_or_fail, so the page is told "desktop" exactly when native
// dialogs are installed.
Result<json> handle_mode(AppContext&, const Args&) {
    return json(desktop_services().dialogs != nullptr ? "desktop" : "browser");
}

// On success the pointer is not null, so the handlers use it without a further test. They do not
// own it.
Result<platform::NativeDialogs*> dialogs_or_fail() {
    platform::NativeDialogs* dialogs = desktop_services().dialogs;
    if (dialogs == nullptr) return fail(kNoNativeDialogs);
    return dialogs;
}

Result<json> handle_dialog_open(AppContext&, const Args& args) {
    auto dialogs = dialogs_or_fail();
    TAVRINO_TRY(dialogs);
    const bool multiple = args.opt<bool>("multiple").value_or(false);
    platform::FileDialogOptions options{
        .title = text_arg(args, "title"),
        .default_path = text_arg(args, "defaultPath"),
        .target = args.opt<bool>("directory").value_or(false) ? platform::ChooserTarget::folder
                                                              : platform::ChooserTarget::file,
        .selection = multiple ? platform::ChooserSelection::multiple : platform::ChooserSelection::single,
    };
    auto chosen = (*dialogs)->choose(options);
    TAVRINO_TRY(chosen);
    // No selection means the user cancelled, which is an answer for the page and not an error.
    if (!*chosen) return json(nullptr);
    // The shape follows the request, not the number chosen: with "multiple" set, even one file
    // arrives as an array. Otherwise a plain string is returned, and front() needs the list to
    // hold at least one path.
    if (multiple) return json(**chosen);
    return json((*chosen)->front());
}

Result<json> handle_dialog_save(AppContext&, const Args& args) {
    auto dialogs = dialogs_or_fail();
    TAVRINO_TRY(dialogs);
    platform::FileDialogOptions options{.title = text_arg(args, "title"),
                                        .default_path = text_arg(args, "defaultPath")};
    auto chosen = (*dialogs)->choose_save_path(options);
    TAVRINO_TRY(chosen);
    if (!*chosen) return json(nullptr);
    return json(**chosen);
}

// Kind and buttons are checked before the dialogs are looked up, so a wrong value gives the same
// error in the browser as in the window.
Result<json> handle_dialog_message(AppContext&, const Args& args) {
    platform::MessageOptions options{.message = args.get<std::string>("message"),
                                     .title = text_arg(args, "title"),
                                     .ok_label = text_arg(args, "okLabel"),
                                     .cancel_label = text_arg(args, "cancelLabel")};
    const std::string kind = args.opt<std::string>("kind").value_or("info");
    if (kind == "info") {
        options.kind = platform::MessageKind::info;
    } else if (kind == "warning") {
        options.kind = platform::MessageKind::warning;
    } else if (kind == "error") {
        options.kind = platform::MessageKind::error;
    } else {
        return fail("tipo de mensagem desconhecido: " + kind + " (info, warning ou error)");
    }
    const std::string buttons = args.opt<std::string>("buttons").value_or("ok");
    if (buttons == "ok") {
        options.buttons = platform::MessageButtons::ok;
    } else if (buttons == "okCancel") {
        options.buttons = platform::MessageButtons::ok_cancel;
    } else if (buttons == "yesNo") {
        options.buttons = platform::MessageButtons::yes_no;
    } else {
        return fail("botões desconhecidos: " + buttons + " (ok, okCancel ou yesNo)");
    }
    auto dialogs = dialogs_or_fail();
    TAVRINO_TRY(dialogs);
    auto accepted = (*dialogs)->message(options);
    TAVRINO_TRY(accepted);
    return json(*accepted);
}

using enum ArgType;
constexpr Presence optional = Presence::optional;
constexpr ArgSpec kOpenArgs[] = {{"title", string, optional},
                                 {"defaultPath", string, optional},
                                 {"directory", boolean, optional},
                                 {"multiple", boolean, optional}};
constexpr ArgSpec kSaveArgs[] = {{"title", string, optional}, {"defaultPath", string, optional}};
constexpr ArgSpec kMessageArgs[] = {{"message", string},
                                    {"title", string, optional},
                                    {"kind", string, optional},
                                    {"buttons", string, optional},
                                    {"okLabel", string, optional},
                                    {"cancelLabel", string, optional}};
constexpr ArgSpec kInstallArgs[] = {{"version", string, optional}};

// The page calls these commands by the exact names given here. The fourth column states the type
// of the answer, so it has to change together with what the handler returns.
constexpr CommandSpec kShellCommands[] = {
    {"plugin:app|mode", RunsOn::main, {}, "'desktop' | 'browser'", &handle_mode},
    {"plugin:dialog|open", RunsOn::async, kOpenArgs, "string | string[] | null", &handle_dialog_open},
    {"plugin:dialog|save", RunsOn::async, kSaveArgs, "string | null", &handle_dialog_save},
    {"plugin:dialog|message", RunsOn::async, kMessageArgs, "boolean", &handle_dialog_message},
    // Both reach the network; the install also writes beside the program.
    {"plugin:updater|check", RunsOn::async, {}, "string | null", &handle_update_check},
    {"plugin:updater|install", RunsOn::async, kInstallArgs, "null", &handle_update_install},
};

}  // namespace

// Must not take g_services_mutex: installed() calls it while its own callers hold that lock.
DesktopServices system_desktop_services() {
    return DesktopServices{
        .open_url = [](const std::string& address) { return platform::open_with_default_handler(address); },
        .notify =
            [](const std::string& title, const std::string& message) {
                return platform::show_desktop_notification(title, message, kNotificationDisplay);
            },
        .dialogs = nullptr,
    };
}

void set_desktop_services(DesktopServices services) {
    std::lock_guard lock(g_services_mutex);
    installed() = std::move(services);
}

// Returns a copy so that the lock is released before any service runs; a slow opener or an open
// dialog then blocks no other command. The dialogs pointer is copied bare, so the window's object
// has to outlive commands still using it.
DesktopServices desktop_services() {
    std::lock_guard lock(g_services_mutex);
    return installed();
}

Result<std::string> checked_external_url(std::string_view url) {
    const std::string_view trimmed = trim_white_space(url);
    // A leading "-" would fail the scheme test as well; caught here, it gets the plain
    // invalid-address message instead of the one about http and https.
    if (trimmed.empty() || trimmed.starts_with('-') || has_control_character(trimmed)) {
        return fail(kInvalidUrl);
    }
    // Byte for byte: "HTTPS://" is refused like any other scheme.
    const bool https = trimmed.starts_with("https://");
    if (!https && !trimmed.starts_with("http://")) return fail(kOnlyHttp);
    if (auto parsed = parse_http_url(trimmed); !parsed) {
        return fail(std::string(kInvalidUrl) + ": " + parsed.error());
    }
    const std::string_view scheme = trimmed.substr(0, trimmed.find(':'));
    if (scheme != "http" && scheme != "https") return fail(kDangerousScheme);
    return std::string(trimmed);
}

// "a\r\nb" becomes "a b" with a single space, because the carriage return is dropped rather than
// replaced.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') continue;
        out.push_back(c == '\n' ? ' ' : c);
    }
    return out;
}

// The opener is given only the address returned by the check, never the raw argument. If the
// opener fails, the command fails too, unlike the notification command.
Result<json> handle_open_external(AppContext&, const Args& args) {
    auto address = checked_external_url(args.get<std::string>("url"));
    TAVRINO_TRY(address);
    TAVRINO_TRY(desktop_services().open_url(*address));
    return json(nullptr);
}

Result<json> handle_send_native_notification(AppContext&, const Args& args) {
    // A notification that cannot be shown is no failure of the caller's: the command
    // succeeds whatever the notification service did.
    (void)desktop_services().notify(one_line(args.get<std::string>("title")),
                                    one_line(args.get<std::string>("message")));
    return json(nullptr);
}

std::span<const CommandSpec> shell_plugin_commands() { return kShellCommands; }

}  // namespace tavrino::app
