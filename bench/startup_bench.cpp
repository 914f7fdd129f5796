// How long a user waits before the page can do anything, and what the idle back end costs.
//
// Each run starts `tavrino --serve --port 0` on a fresh data directory and measures from
// the moment of spawning to the first bridge command answered over a WebSocket, as the page
// would see it: the address line must be read (the port is only known then), the upgrade
// authorised, the command dispatched and its reply received. Half a second later the
// resident memory of the now idle process is read from /proc.
//
//   tavrino_startup_bench [path/to/tavrino] [runs]
//
// Prints medians (and extremes) only; nothing here judges the figures.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "stats.h"
#include "support/temp_dir.h"

// Times a cold start of the server from the outside, one process per run. run_once makes a fresh
// directory and token, spawns a Child, takes the port from its first output line and hands both to
// await_first_reply for a single WebSocket exchange. The clock starts inside Child just before the
// spawn and stops once the reply has been checked, so the order of these calls is the measurement.
// Memory is read later, while the process still lives, and only then is it stopped. Failures
// inside a run are thrown as exceptions, which main turns into exit code 1.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 10;
// Bounds two waits separately, the address line and the bridge exchange, so a back end that is
// slow at both can hold a run for close to 30 s before it fails.
constexpr auto kStepTimeout = std::chrono::seconds(15);
// Slept after the startup clock has been read, so it adds nothing to the startup figure.
constexpr auto kIdleSettle = std::chrono::milliseconds(500);

#ifdef TAVRINO_BIN_DEFAULT
constexpr const char* kDefaultBin = TAVRINO_BIN_DEFAULT;
#else
constexpr const char* kDefaultBin = "build/tavrino";
#endif

// Reads errno, so it has to follow the failing call directly. Functions that return their error
// instead, such as posix_spawn, need it copied into errno first.
[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Takes one draw per byte, keeps its low eight bits and writes them as two digits, high half
// first: 0xAB gives "ab". The result is twice as long as `bytes`, so run_once's 32 gives 64
// characters.
std::string random_hex(std::size_t bytes) {
    std::random_device rd;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto b = static_cast<unsigned>(rd()) & 0xffu;
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xfu]);
    }
    return out;
}


// The back end under test. Whatever happens during a run, the destructor ends and reaps it.
class Child {
public:
    // Returns as soon as the process exists, not when it is ready; read_line does the waiting. A
    // constructor that throws gets no destructor call, so the failed spawn closes both pipe ends
    // here.
    Child(const std::string& bin, const fs::path& data_home, const fs::path& home,
          const std::string& token) {
        std::array<int, 2> fds{};
        // O_CLOEXEC keeps both original descriptors out of the child. The copy that dup2 puts on
        // its stdout does survive the exec, because dup2 clears the flag on the new descriptor.
        if (pipe2(fds.data(), O_CLOEXEC) != 0) fail_errno("pipe2");
        out_fd_ = fds[0];
        const int write_end = fds[1];

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view entry(*e);
            // Inherited values are dropped rather than overridden: with two entries of one name,
            // which of them the child finds would depend on their order.
            if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("HOME=") ||
                entry.starts_with("TAVRINO_TOKEN=")) {
                continue;
            }
            env.emplace_back(entry);
        }
        env.push_back("XDG_DATA_HOME=" + data_home.string());
        env.push_back("HOME=" + home.string());
        env.push_back("TAVRINO_TOKEN=" + token);
        std::vector<char*> envp;
        // These pointers lead into the strings of env, so env must not change until posix_spawn
        // has returned.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::string arg0 = bin;
        std::string serve = "--serve";
        std::string port_flag = "--port";
        std::string port = "0";
        std::array<char*, 5> argv{arg0.data(), serve.data(), port_flag.data(), port.data(),
                                  nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, write_end, STDOUT_FILENO);

        // Taken after the pipe and environment are prepared, so that only process creation and
        // what follows it count as startup.
        started_ = Clock::now();
        const int rc = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // While this process held a write end, read would not report end of file, and a child that
        // died early would look merely silent until the time-out.
        close(write_end);
        if (rc != 0) {
            close(out_fd_);
            // Set after close, which may itself change errno.
            errno = rc;
            fail_errno("cannot start " + bin);
        }
    }

    ~Child() {
        if (pid_ > 0) stop();
        if (out_fd_ >= 0) close(out_fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] Clock::time_point started() const { return started_; }

    /** The first line the back end prints: its address. */
    std::string read_line(Clock::duration timeout) {
        std::string line;
        // One fixed deadline for the whole line, so that interrupted or partial reads do not start
        // the wait afresh.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // A single read can bring more than one line; what follows the line feed stays in
            // buffered_ for the next call.
            if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
                line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) throw std::runtime_error("tavrino printed no address in time");
            pollfd pfd{out_fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0) {
                if (errno == EINTR) continue;
                fail_errno("poll");
            }
            // poll ran out of time; going round again lets the deadline check above throw.
            if (ready == 0) continue;
            std::array<char, 512> chunk{};
            const ssize_t n = read(out_fd_, chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail_errno("read");
            }
            if (n == 0) throw std::runtime_error("tavrino closed its output before the address");
            buffered_.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    /** SIGTERM, as a user's Ctrl-C would; SIGKILL if it does not go within a few seconds. */
    int stop() {
        const pid_t pid = pid_;
        // Forgotten before the wait, since a reaped pid can be given to another process and the
        // destructor must not signal that one.
        pid_ = -1;
        kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return status;
            // With -1 as the status WIFEXITED is false, so run_once prints its warning.
            if (done < 0 && errno != EINTR) return -1;
            if (Clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so a blocking wait is enough here; it is repeated only when a
        // signal interrupts it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffered_;
    Clock::time_point started_;
};

std::uint16_t port_from_line(std::string_view line) {
    constexpr std::string_view kPrefix = "Tavrino ADE: http://127.0.0.1:";
    if (!line.starts_with(kPrefix)) {
        throw std::runtime_error("unexpected first line: " + std::string(line));
    }
    line.remove_prefix(kPrefix.size());
    unsigned port = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), port);
    if (ec != std::errc() || end == line.data() || port == 0 || port > 65535 || *end != '/') {
        throw std::runtime_error("no port in the address line");
    }
    return static_cast<std::uint16_t>(port);
}

// The token is taken by value because the coroutine body starts only once the io_context runs, and
// then keeps its own copy.
asio::awaitable<nlohmann::json> first_reply(std::uint16_t port, std::string token) {
    websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
    co_await beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), port), asio::use_awaitable);
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
        req.set(beast::http::field::authorization, "Bearer " + token);
    }));
    co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/bridge",
                                asio::use_awaitable);
    // asio::buffer only points at the text, so the string needs a name and must outlive the write.
    const std::string frame = R"({"id":1,"cmd":"prune_old_logs","args":{}})";
    co_await ws.async_write(asio::buffer(frame), asio::use_awaitable);
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, asio::use_awaitable);
    auto reply = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
    beast::error_code ignored;
    // Closes the TCP connection without the WebSocket closing handshake, whose round trip would
    // otherwise fall inside the measured time.
    beast::get_lowest_layer(ws).socket().close(ignored);
    co_return reply;
}

/** Connects, sends one command and waits for its reply; throws on failure or time-out. */
void await_first_reply(std::uint16_t port, const std::string& token) {
    asio::io_context io;
    std::optional<nlohmann::json> reply;
    std::exception_ptr error;
    asio::co_spawn(io, first_reply(port, token),
                   [&](std::exception_ptr e, nlohmann::json value) {
                       error = e;
                       if (!e) reply = std::move(value);
                   });
    // Returns early once the coroutine has ended; after a time-out both reply and error are still
    // empty.
    io.run_for(kStepTimeout);
    if (error) std::rethrow_exception(error);
    if (!reply) throw std::runtime_error("no reply from the bridge in time");
    if (reply->value("id", 0) != 1 || reply->value("ok", false) != true) {
        throw std::runtime_error("the first command failed: " + reply->dump());
    }
}

// Needs a live process, since an exited one has no VmRSS line. For "VmRSS: 20480 kB" the offset 6
// skips the name, strtod skips the blanks and stops at the unit, and 20480 / 1024 gives 20 MiB.
double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // the kernel reports kB
        }
    }
    throw std::runtime_error("no VmRSS for pid " + std::to_string(pid));
}

struct Sample {
    double startup_ms;
    double rss_mib;
};

Sample run_once(const std::string& bin) {
    // A data directory and HOME of its own per run, so no run finds a database made by an
    // earlier one (a first start also creates the schema, which is part of what users wait for).
    tavrino::test::TempDir dir;
    fs::create_directory(dir.path() / "data");
    fs::create_directory(dir.path() / "home");
    const std::string token = random_hex(32);
    // Declared after dir and so destroyed before it: the process has ended by the time its data
    // directory is let go.
    Child child(bin, dir.path() / "data", dir.path() / "home", token);
    const std::uint16_t port = port_from_line(child.read_line(kStepTimeout));
    await_first_reply(port, token);
    const std::chrono::duration<double, std::milli> startup = Clock::now() - child.started();

    std::this_thread::sleep_for(kIdleSettle);
    const double rss = resident_mib(child.pid());
    const int status = child.stop();
    // Only a warning, because both figures were already taken and the sample is still kept.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "warning: tavrino did not exit cleanly after SIGTERM (status " << status
                  << ")\n";
    }
    return {startup.count(), rss};
}

void report(const char* name, const std::vector<double>& v, int precision) {
    const tavrino::bench::Spread s = tavrino::bench::spread_of(v);
    std::printf("%s median=%.*f min=%.*f max=%.*f\n", name, precision, s.median, precision, s.low,
                precision, s.high);
}

}  // namespace

int main(int argc, char** argv) {
    // A back end that dies mid-run must surface as an error, not kill the benchmark.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string bin = argc > 1 ? argv[1] : kDefaultBin;
    int runs = kDefaultRuns;
    if (argc > 2) {
        std::string_view text = argv[2];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), runs);
        // The number must use up the whole argument, so "10x" is refused, as are 0 and negative
        // counts.
        if (ec != std::errc() || end != text.data() + text.size() || runs < 1) {
            std::cerr << "usage: " << argv[0] << " [path/to/tavrino] [runs]\n";
            return 2;
        }
    }
    if (access(bin.c_str(), X_OK) != 0) {
        std::cerr << "tavrino_startup_bench: cannot execute " << bin << '\n';
        return 2;
    }

    std::vector<double> startup;
    std::vector<double> rss;
    try {
        for (int i = 0; i < runs; ++i) {
            const Sample s = run_once(bin);
            // Progress goes to stderr, leaving stdout with the final figures alone.
            std::fprintf(stderr, "run %2d: %7.1f ms  %6.1f MiB\n", i + 1, s.startup_ms, s.rss_mib);
            startup.push_back(s.startup_ms);
            rss.push_back(s.rss_mib);
        }
    } catch (const std::exception& e) {
        // One failed run ends the benchmark, so no medians are printed for a partial set.
        std::cerr << "tavrino_startup_bench: " << e.what() << '\n';
        return 1;
    }

    std::printf("tavrino=%s runs=%d\n", bin.c_str(), runs);
    report("startup_to_first_reply_ms", startup, 1);
    report("idle_rss_mib", rss, 1);
    return 0;
}
