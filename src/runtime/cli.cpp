// Command-line entry: flags, desktop or browser mode, and an orderly end on SIGINT/SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "app/app_icons.h"
#include "app/desktop_commands.h"
#include "app/updater.h"
#include "bridge/security.h"
#include "runtime/app.h"
#include "runtime/runtime_config.h"
#include "lib/product.h"
#include "platform/app_data_dir.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/process_init.h"
#include "platform/tray.h"

namespace tavrino {
namespace {

constexpr const char* kUsage =
    "Uso: tavrino [--serve] [--port N]\n"
    "\n"
    "Sem --serve, abre a janela do aplicativo quando há uma tela (DISPLAY ou WAYLAND_DISPLAY).\n"
    "\n"
    "  --serve     modo navegador: serve a interface em 127.0.0.1 e mostra o endereço\n"
    "  --port N    porta a usar (padrão: uma porta livre)\n"
    "  --version   mostra a versão\n"
    "  --help      mostra esta ajuda\n"
    "\n"
    "Variáveis: TAVRINO_TOKEN fixa o segredo de acesso (para scripts e testes).\n";

// Where there is no window, the program opens the browser itself.
constexpr const char* kBrowserNote =
    "\n"
    "Sem janela e sem --serve, abre o navegador com um acesso de uso único e fica na bandeja\n"
    "(\"Abrir no navegador\", \"Encerrar Tavrino\").\n";

std::string usage() {
    return std::string(kUsage) + (platform::opens_browser_by_default() ? kBrowserNote : "");
}

struct Flags {
    bool help = false;
    bool version = false;
    bool serve = false;
    std::uint16_t port = 0;
};

Result<Flags> parse_flags(int argc, char** argv) {
    Flags flags;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            flags.help = true;
        } else if (arg == "--version" || arg == "-V") {
            flags.version = true;
        } else if (arg == "--serve") {
            flags.serve = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string_view value;
            if (arg == "--port") {
                if (i + 1 >= argc) return fail("--port precisa de um número");
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            unsigned parsed = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (ec != std::errc() || end != value.data() + value.size() || parsed > 65535) {
                return fail("porta inválida: " + std::string(value));
            }
            flags.port = static_cast<std::uint16_t>(parsed);
        } else {
            return fail("opção desconhecida: " + std::string(arg));
        }
    }
    return flags;
}

// Opens the interface in the user's browser with a fresh one-time ticket.
void open_in_browser(bridge::LoginTickets& tickets, const std::string& address) {
    auto ticket = tickets.issue();
    if (!ticket) {
        std::cerr << "tavrino: não foi possível gerar o acesso ao navegador: " << ticket.error()
                  << '\n';
        return;
    }
    if (auto opened = platform::open_with_default_handler(address + "?ticket=" + *ticket);
        !opened) {
        std::cerr << "tavrino: o navegador não pôde ser aberto: " << opened.error() << '\n';
    }
}

// Browser mode where the program opens the browser itself: the address is shown without
// any secret, the browser is let in with a ticket, and the tray icon opens it again or ends
// the program as SIGINT does. The system's own dialogs stand in for the window's. Returns
// after the application has shut down.
void run_in_browser(Application& application, bridge::LoginTickets& tickets,
                    const std::string& address, boost::asio::signal_set& signals,
                    boost::asio::io_context& signal_io) {
    std::cout << "Tavrino ADE: " << address << std::endl;

    std::unique_ptr<platform::NativeDialogs> dialogs = platform::system_dialogs();
    if (dialogs) {
        app::DesktopServices services = app::system_desktop_services();
        services.dialogs = dialogs.get();
        app::set_desktop_services(services);
    }

    auto tray = platform::TrayIcon::create({
        .icons = app::app_icons(),
        .tooltip = kWindowTitle,
        .open_label = "Abrir no navegador",
        .quit_label = "Encerrar Tavrino",
        .on_open = [&tickets, address] { open_in_browser(tickets, address); },
        // What a SIGINT does: the wait for signals ends.
        .on_quit = [&signals,
                    &signal_io] { boost::asio::post(signal_io, [&signals] { signals.cancel(); }); },
    });
    if (!tray) std::cerr << "tavrino: " << tray.error() << "; encerre com Ctrl+C\n";

    open_in_browser(tickets, address);
    signal_io.run();

    // The icon goes first, so that nothing is opened any more while the program ends; a
    // dialog left open would hold up the shutdown that waits for its command.
    if (tray) tray->reset();
    platform::close_system_dialogs();
    application.shutdown();
    app::set_desktop_services(app::system_desktop_services());
}

}  // namespace

int run(int argc, char** argv, std::span<const bridge::EmbeddedAsset> assets) {
    platform::init_process();
    auto flags = parse_flags(argc, argv);
    if (!flags) {
        std::cerr << "tavrino: " << flags.error() << "\n\n" << usage();
        return 2;
    }
    if (flags->help) {
        std::cout << usage();
        return 0;
    }
    if (flags->version) {
        std::cout << kProductName << ' ' << kVersion << '\n';
        return 0;
    }

    // Signals are taken before set-up so that a SIGTERM arriving at any point after it
    // still ends in an orderly way.
    boost::asio::io_context signal_io;
    boost::asio::signal_set signals(signal_io, SIGINT, SIGTERM);
    if (platform::kBreakSignal != 0) signals.add(platform::kBreakSignal);
    int early_signal = 0;
    signals.async_wait([&early_signal](const boost::system::error_code& ec, int number) {
        if (!ec) early_signal = number;
    });

    // Every knob the environment sets, once; the token leaves the environment here, before
    // the supervision guard is forked, so that no child ever inherits it.
    RuntimeConfig runtime = read_runtime_config();
    std::string secret = std::move(runtime.token);
    if (secret.empty()) {
        auto generated = bridge::generate_secret();
        if (!generated) {
            std::cerr << "tavrino: não foi possível gerar o segredo de acesso: "
                      << generated.error() << '\n';
            return 1;
        }
        secret = std::move(*generated);
    }

    // The updater's endpoint and key as built (or a test's own release server), and the
    // program an update replaced in the run before, no longer needed now that its
    // successor has started.
    app::set_updater_settings(app::with_test_hooks(app::built_in_updater_settings(), runtime.update_hooks));
    app::remove_replaced_program(app::updater_settings());

    // Before any thread exists: the guard is a fork of this process.
    platform::start_child_supervision();

    // The desktop module (and with it the toolkit) is loaded only when a window is wanted;
    // when it cannot be, browser mode runs as it does without a display, and says why.
    bool desktop = false;
    if (!flags->serve && platform::display_available()) {
        if (auto loaded = platform::load_desktop_module(); loaded) {
            desktop = true;
        } else {
            std::cerr << "tavrino: " << loaded.error() << "; seguindo no modo navegador\n";
        }
    }
    if (desktop && platform::kToggleWindowSignal != 0) signals.add(platform::kToggleWindowSignal);

    // Where the browser is opened for the user, it is let in with a one-time ticket: the
    // address the browser starts with is on its command line, where other local users can
    // read it, so the secret never is.
    std::shared_ptr<bridge::LoginTickets> tickets;
    if (!flags->serve && platform::opens_browser_by_default()) {
        tickets = std::make_shared<bridge::LoginTickets>();
    }

    const auto data_dir = platform::app_data_dir(kBundleId);
    AppConfig config{.data_dir = data_dir,
                     .port = flags->port,
                     .remember_port = true,
                     .secret = secret,
                     .tickets = tickets,
                     .assets = assets,
                     .extra_commands = app::shell_plugin_commands(),
                     .launch = std::move(runtime.launch)};
    auto app = Application::start(std::move(config));
    if (!app) {
        std::cerr << app.error() << '\n';
        return 1;
    }

    if (desktop) {
        const std::uint16_t port = (*app)->port();
        platform::DesktopOptions options{
            .title = kWindowTitle,
            .width = 1150,
            .height = 760,
            .min_width = 800,
            .min_height = 550,
            .page_url = "http://127.0.0.1:" + std::to_string(port) + "/",
            .cookie_name = bridge::cookie_name(port),
            .cookie_value = secret,
            .storage_dir = data_dir / "webview",
            .developer_tools = runtime.developer_tools,
            .icons = app::app_icons(),
            .icon_dir = data_dir / "icons",
            .tray_tooltip = kWindowTitle,
            .tray_toggle_label = "Exibir / Ocultar",
            .tray_quit_label = "Encerrar Tavrino",
            .on_window_destroyed = [app = app->get()] { app->on_window_destroyed(); },
            .on_external_link =
                [](const std::string& address) {
                    // The same checks as the page's own requests to open a link.
                    if (auto checked = app::checked_external_url(address)) {
                        (void)app::desktop_services().open_url(*checked);
                    }
                },
        };
        auto shell = platform::DesktopShell::create(std::move(options));
        if (shell) {
            app::DesktopServices services = app::system_desktop_services();
            services.dialogs = shell->get();
            app::set_desktop_services(services);

            // A signal that came during start-up is acted on now; later ones as they come.
            signals.cancel();
            signal_io.poll();
            signal_io.restart();
            std::function<void(const boost::system::error_code&, int)> on_signal;
            auto act = [&](int number) {
                if (number == platform::kToggleWindowSignal) {
                    (*shell)->toggle_window();
                    signals.async_wait(on_signal);
                } else {
                    (*shell)->request_quit();
                }
            };
            on_signal = [&](const boost::system::error_code& ec, int number) {
                if (!ec) act(number);
            };
            if (early_signal != 0) {
                act(early_signal);
            } else {
                signals.async_wait(on_signal);
            }
            std::thread signal_thread([&signal_io] { signal_io.run(); });

            const int status = (*shell)->run();
            signal_io.stop();
            signal_thread.join();
            (*app)->shutdown();
            app::set_desktop_services(app::system_desktop_services());
            // Whatever the stops above could not tell apart (a process that left its
            // tree and hid where it came from) is still below us: it goes now.
            platform::kill_everything_started();
            return status;
        }
        std::cerr << "tavrino: " << shell.error() << "; seguindo no modo navegador\n";
        if (platform::kToggleWindowSignal != 0) {
            boost::system::error_code ignored;
            signals.remove(platform::kToggleWindowSignal, ignored);
        }
    }

    const std::string address = "http://127.0.0.1:" + std::to_string((*app)->port()) + "/";
    if (flags->serve || !platform::opens_browser_by_default()) {
        // Scripts and tests read the secret off this line.
        std::cout << "Tavrino ADE: " << address << "?token=" << secret << std::endl;
        signal_io.run();
    } else {
        run_in_browser(**app, *tickets, address, signals, signal_io);
    }
    (*app)->shutdown();
    platform::kill_everything_started();
    return 0;
}

}  // namespace tavrino
