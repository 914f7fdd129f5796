// The preview's static server against nginx, both serving the same folder on loopback
// under the same wrk load, measured in the same run.
//
// The static server answers one request per connection and closes it, so the load is one
// request per connection for both: a wrk script adds "Connection: close" to every request
// and wrk opens a new connection after each answer. The static server runs in this
// process, started through the preview manager as the start command does; nginx runs as
// a child with a configuration of its own in a temporary prefix (no daemon, a master and
// as many workers as the static server has threads, sendfile on, no access log).
//
// Two files, 1 KiB and 100 KiB. Each server is measured in turn, five times per file
// (ours, nginx, ours, nginx, ...), after a short warm-up; the median of each is reported
// with its requests per second (and their range) and 99th-percentile latency, and the
// ratio of the median requests per second.
//
//   tavrino_preview_bench [seconds] [wrk threads] [connections] [server threads]
//                         (default 3, 2, 32, and the static server's own thread count)
//
// Prints figures only; nothing here judges them.

#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/preview/dev_server_manager.h"
#include "stats.h"
#include "commands/preview/server_runtime.h"
#include "platform/process.h"
#include "platform/process_init.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Runs per server and file, taken in turn (ours, nginx, ours, ...), so that a drift in the
// machine's load falls on both alike; medians are reported with their spread.
constexpr int kRounds = 5;

[[noreturn]] void die(const std::string& what) { throw std::runtime_error(what); }

std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

bool answers(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) die("cannot write " + path.string());
}

struct Figures {
    double requests_per_second = 0;
    double p99_ms = 0;
    long errors = 0;
};

// "1.23ms", "850.00us", "1.01s" in milliseconds.
double to_ms(double value, const std::string& unit) {
    if (unit == "us") return value / 1000.0;
    if (unit == "s") return value * 1000.0;
    if (unit == "m") return value * 60000.0;
    return value;
}

Figures run_wrk(std::uint16_t port, const std::string& path, const fs::path& script, int seconds,
                int threads, int connections) {
    auto run = tavrino::platform::run_captured(
        {.argv = {"wrk", "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                  "-d" + std::to_string(seconds) + "s", "--latency", "-s", script.string(),
                  "http://127.0.0.1:" + std::to_string(port) + path}});
    if (!run || !run->status.success()) {
        die("wrk failed: " + (run ? run->stderr_text + run->stdout_text : run.error()));
    }
    const std::string& out = run->stdout_text;
    Figures figures;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
        figures.requests_per_second = std::stod(m[1]);
    }
    if (std::regex_search(out, m, std::regex(R"(\n\s+99%\s+([0-9.]+)(us|ms|s|m)\b)"))) {
        figures.p99_ms = to_ms(std::stod(m[1]), m[2]);
    }
    if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+([0-9]+))"))) {
        figures.errors += std::stol(m[1]);
    }
    if (std::regex_search(
            out, m,
            std::regex(
                R"(Socket errors: connect ([0-9]+), read ([0-9]+), write ([0-9]+), timeout ([0-9]+))"))) {
        // Read errors are what wrk counts when the peer closes after the answer; only the
        // others say something went wrong.
        figures.errors += std::stol(m[1]) + std::stol(m[3]) + std::stol(m[4]);
    }
    if (figures.requests_per_second == 0) die("cannot read wrk's output:\n" + out);
    return figures;
}

class Nginx {
  public:
    Nginx(const fs::path& prefix, const fs::path& root, std::uint16_t port, unsigned workers) {
        fs::create_directories(prefix / "logs");
        fs::create_directories(prefix / "tmp");
        const fs::path conf = prefix / "nginx.conf";
        const std::string at = prefix.string();
        std::ostringstream text;
        // Workers of a master started by root switch to an unprivileged user, which must be
        // able to read the site (the temporary folders are made world-readable for that).
        if (::geteuid() == 0) text << "user nobody nogroup;\n";
        text << "worker_processes " << workers << ";\n"
             << "daemon off;\n"
             << "master_process on;\n"
             << "pid " << at << "/nginx.pid;\n"
             << "error_log " << at << "/logs/error.log warn;\n"
             << "events { worker_connections 4096; }\n"
             << "http {\n"
             << "  types { text/html html; text/plain txt; }\n"
             << "  default_type application/octet-stream;\n"
             << "  access_log off;\n"
             << "  sendfile on;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            text << "  " << kind << "_temp_path " << at << "/tmp/" << kind << ";\n";
        }
        text << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    root " << root.string() << ";\n"
             << "  }\n"
             << "}\n";
        write_file(conf, text.str());
        auto started = tavrino::platform::Process::start(
            {.argv = {"nginx", "-c", conf.string(), "-p", prefix.string() + "/", "-e",
                      (prefix / "logs/error.log").string()}});
        if (!started) die("cannot start nginx: " + started.error());
        process_.emplace(std::move(*started));
        for (int i = 0; i < 200 && !answers(port); ++i) std::this_thread::sleep_for(25ms);
        if (!answers(port)) {
            std::ifstream log(prefix / "logs/error.log");
            die("nginx did not start:\n" + std::string(std::istreambuf_iterator<char>(log), {}));
        }
    }
    ~Nginx() {
        if (process_) process_->kill_tree();
    }

  private:
    std::optional<tavrino::platform::Process> process_;
};

std::string rate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) try {
    // As in the program itself: a client that goes away must not end the process.
    tavrino::platform::init_process();
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 3;
    const int wrk_threads = argc > 2 ? std::stoi(argv[2]) : 2;
    const int connections = argc > 3 ? std::stoi(argv[3]) : 32;

    tavrino::test::TempDir tmp;
    const fs::path base = fs::canonical(tmp.path());
    const fs::path site = base / "site";
    fs::create_directories(site);
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::string kib(1024, 'a');
    for (std::size_t i = 0; i < kib.size(); ++i) kib[i] = static_cast<char>('a' + i % 26);
    std::string hundred;
    while (hundred.size() < 100 * 1024) hundred += kib;
    write_file(site / "index.html", "<h1>bench</h1>");
    write_file(site / "one-kib.txt", kib);
    write_file(site / "hundred-kib.txt", hundred);
    const fs::path script = base / "close.lua";
    write_file(script, "wrk.headers[\"Connection\"] = \"close\"\n");

    const unsigned threads = argc > 4 ? static_cast<unsigned>(std::stoi(argv[4]))
                                      : tavrino::preview::ServerRuntime::default_threads();
    tavrino::preview::DevServerManager manager{{.static_server_threads = threads}};
    auto ours = manager.start(site.string(), site, free_port());
    if (!ours) die("static server: " + ours.error());
    const std::uint16_t nginx_port = free_port();
    Nginx nginx(base / "nginx", site, nginx_port, threads);

    std::printf(
        "static server: in-process, %u threads; nginx: %u workers; wrk: %d threads, %d "
        "connections, %d s per run, one request per connection\n",
        threads, threads, wrk_threads, connections, seconds);
    std::printf("%-10s %12s %10s %12s %10s %8s\n", "file", "ours req/s", "ours p99", "nginx req/s",
                "nginx p99", "ratio");
    for (const std::string path : {"/one-kib.txt", "/hundred-kib.txt"}) {
        // Warm-up: page cache, connection tables, both servers' first allocations.
        (void)run_wrk(*ours, path, script, 1, wrk_threads, connections);
        (void)run_wrk(nginx_port, path, script, 1, wrk_threads, connections);
        std::vector<double> ours_rates, nginx_rates, ours_p99, nginx_p99;
        long errors_ours = 0, errors_nginx = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Figures a = run_wrk(*ours, path, script, seconds, wrk_threads, connections);
            const Figures b = run_wrk(nginx_port, path, script, seconds, wrk_threads, connections);
            ours_rates.push_back(a.requests_per_second);
            nginx_rates.push_back(b.requests_per_second);
            ours_p99.push_back(a.p99_ms);
            nginx_p99.push_back(b.p99_ms);
            errors_ours += a.errors;
            errors_nginx += b.errors;
        }
        const tavrino::bench::Spread o = tavrino::bench::spread_of(ours_rates);
        const tavrino::bench::Spread n = tavrino::bench::spread_of(nginx_rates);
        std::printf("%-10s %12s %8.2fms %12s %8.2fms %7.2fx\n",
                    path == "/one-kib.txt" ? "1 KiB" : "100 KiB", rate(o.median).c_str(),
                    tavrino::bench::spread_of(ours_p99).median, rate(n.median).c_str(),
                    tavrino::bench::spread_of(nginx_p99).median, o.median / n.median);
        std::printf("%-10s %12s %10s %12s\n", "  range", (rate(o.low) + "-" + rate(o.high)).c_str(), "",
                    (rate(n.low) + "-" + rate(n.high)).c_str());
        if (errors_ours + errors_nginx > 0) {
            std::printf("  errors: ours %ld, nginx %ld\n", errors_ours, errors_nginx);
        }
    }
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "tavrino_preview_bench: %s\n", e.what());
    return 1;
}
