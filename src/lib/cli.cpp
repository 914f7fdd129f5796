// Command-line entry: flags, browser mode, and an orderly end on SIGINT/SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "bridge/security.h"
#include "lib/app.h"
#include "lib/product.h"
#include "platform/app_data_dir.h"
#include "platform/process_init.h"
#include "platform/pty.h"

namespace tavrino {
namespace {

constexpr const char* kUsage =
    "Uso: tavrino [--serve] [--port N]\n"
    "\n"
    "  --serve     modo navegador: serve a interface em 127.0.0.1 e mostra o endereço\n"
    "  --port N    porta a usar (padrão: uma porta livre)\n"
    "  --version   mostra a versão\n"
    "  --help      mostra esta ajuda\n"
    "\n"
    "Variáveis: TAVRINO_TOKEN fixa o segredo de acesso (para scripts e testes).\n";

struct Flags {
    bool help = false;
    bool version = false;
    bool serve = false;
    // 0 stands for no fixed port, so that a free one is used.
    std::uint16_t port = 0;
};

// Stops at the first bad argument and returns its message. When --port is repeated, the last value
// wins.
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
                // Moves past the value so that the loop does not read it as an option.
                value = argv[++i];
            } else {
                // Skips the 7 characters of "--port=", so "--port=8080" leaves "8080".
                value = arg.substr(7);
            }
            unsigned parsed = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The whole value must be a number: "80x" stops at the x, an empty value or "-1" does
            // not parse, and 70000 parses but exceeds the highest port. The check comes before the
            // cast to 16 bits, which would turn 70000 into 4464.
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

}  // namespace

int run(int argc, char** argv, std::span<const bridge::EmbeddedAsset> assets) {
    platform::init_process();
    auto flags = parse_flags(argc, argv);
    if (!flags) {
        std::cerr << "tavrino: " << flags.error() << "\n\n" << kUsage;
        // Usage errors exit with 2, start-up failures below with 1.
        return 2;
    }
    if (flags->help) {
        std::cout << kUsage;
        return 0;
    }
    if (flags->version) {
        std::cout << kProductName << ' ' << kVersion << '\n';
        return 0;
    }

    // Signals are taken before set-up so that a SIGTERM arriving at any point after it
    // still ends in an orderly way.
    boost::asio::io_context signal_io;
    // Registering the set replaces the default action, which would end the process at once. A
    // signal that arrives during set-up is kept until signal_io runs.
    boost::asio::signal_set signals(signal_io, SIGINT, SIGTERM);
    // The handler can be empty: its completion is what leaves signal_io without work and lets
    // run() return.
    signals.async_wait([](const boost::system::error_code&, int) {});

    std::string secret = platform::take_env("TAVRINO_TOKEN");
    // A secret is generated only when the environment gives none; without one the program does not
    // start.
    if (secret.empty()) {
        auto generated = bridge::generate_secret();
        if (!generated) {
            std::cerr << "tavrino: não foi possível gerar o segredo de acesso: "
                      << generated.error() << '\n';
            return 1;
        }
        secret = std::move(*generated);
    }

    // Before any thread exists: the guard is a fork of this process.
    platform::start_orphan_guard();

    // This build has no desktop window: browser mode is what runs, with or without --serve.
    AppConfig config{.data_dir = platform::app_data_dir(kBundleId),
                     .port = flags->port,
                     .secret = secret,
                     .assets = assets,
                     .extra_commands = {}};
    auto app = Application::start(std::move(config));
    if (!app) {
        std::cerr << app.error() << '\n';
        return 1;
    }
    // The port is asked of the application because the requested one may be 0. std::endl flushes,
    // so a script reading through a pipe sees the address immediately.
    std::cout << "Tavrino ADE: http://127.0.0.1:" << (*app)->port() << "/?token=" << secret
              << std::endl;

    // Blocks this thread until a signal completes the wait; only then does shutdown begin.
    signal_io.run();
    (*app)->shutdown();
    return 0;
}

}  // namespace tavrino
