#include "commands/preview/dev_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/child_watch.h"
#include "platform/search_path.h"

namespace tavrino::preview {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(60);
constexpr auto kAttemptPause = std::chrono::milliseconds(100);

tcp::endpoint loopback(std::uint16_t port) {
    return tcp::endpoint(asio::ip::address_v4::loopback(), port);
}

// Whether something accepts connections on the port, waiting at most `limit`.
bool port_answers(std::uint16_t port, std::chrono::milliseconds limit) {
    asio::io_context io(1);
    tcp::socket socket(io);
    bool connected = false;
    socket.async_connect(loopback(port), [&connected](error_code ec) { connected = !ec; });
    io.run_for(limit);
    if (!io.stopped()) {
        error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run();
    }
    return connected;
}

}  // namespace

Result<std::uint16_t> reserve_port(std::span<const std::uint16_t> candidates) {
    asio::io_context io(1);
    for (const std::uint16_t port : candidates) {
        tcp::acceptor acceptor(io);
        error_code ec;
        acceptor.open(tcp::v4(), ec);
        if (ec) continue;
        // As the development servers themselves bind: a port held only by connections
        // in TIME_WAIT is free for them.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(loopback(port), ec);
        if (ec) continue;
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        const tcp::endpoint bound = acceptor.local_endpoint(ec);
        if (ec) continue;
        return bound.port();
    }
    return fail(kReservePortFailed);
}

std::vector<std::string> dev_server_arguments(std::string_view project_type, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    if (project_type == "next") {
        return {"npm", "run", "dev", "--", "--hostname", "127.0.0.1", "--port", port_text};
    }
    // Vite would quietly move to another port when this one is taken; the preview frame
    // points at this one, so it must fail instead.
    return {"npm", "run", "dev", "--", "--host", "127.0.0.1", "--port", port_text, "--strictPort"};
}

std::string describe_exit(const platform::ExitStatus& status) {
    if (status.signal != 0) return "signal: " + std::to_string(status.signal);
    return "exit status: " + std::to_string(status.code);
}

Result<std::uint16_t> start_dev_server(const DevServerOptions& options, std::stop_token stop,
                                       BackgroundJobs& jobs) {
    auto port = reserve_port(options.candidates);
    TAVRINO_TRY(port);
    const std::string port_text = std::to_string(*port);

    auto started = platform::Process::start(platform::ProcessOptions{
        .argv = dev_server_arguments(options.project_type, *port),
        .cwd = options.folder,
        .set_env = {{"PATH", platform::augmented_search_path()}},
    });
    if (!started) return fail("Falha ao iniciar npm run dev: " + started.error());
    auto process = std::make_shared<platform::Process>(std::move(*started));

    bool ready = false;
    for (int attempt = 0; attempt < options.readiness_attempts; ++attempt) {
        if (port_answers(*port, kConnectTimeout)) {
            ready = true;
            break;
        }
        platform::discard_pending_output(*process);
        if (platform::child_has_ended(*process)) {
            // Whatever it left behind in its group goes with it; then its status is read.
            process->kill_tree();
            return fail("npm run dev encerrou antes de abrir a porta " + port_text + ": " +
                        describe_exit(process->wait()));
        }
        std::this_thread::sleep_for(kAttemptPause);
    }
    if (!ready) {
        process->kill_tree();
        return fail("npm run dev não abriu a porta " + port_text + " em 10 segundos");
    }

    // The job owns npm from here on. It does not touch the manager's record: a server
    // that dies by itself stays recorded until the next stop or start elsewhere.
    jobs.start([process, stop]() {
        (void)platform::watch_child(*process, stop);
        process->kill_tree();
    });
    return *port;
}

}  // namespace tavrino::preview
