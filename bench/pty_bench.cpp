// Pseudo-terminal throughput: a pane whose agent is `cat` of a 200 MB file, bytes
// delivered to a bridge client per second, against the same `cat` in a pseudo-terminal
// read by a minimal reader, in the same run. Also the back end's CPU time per MB.
//   tavrino_pty_bench [tavrino executable] [MB]
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Both ends use this one value: the back end gets it through TAVRINO_TOKEN and the client sends it
// as its bearer token in the handshake, so the two cannot drift apart.
const std::string kSecret = "pty-bench-secret-0123456789abcdef";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reference: cat in a pseudo-terminal, read in 64 KiB reads until the end.
double raw_rate(const fs::path& file, std::size_t& bytes) {
    int master = -1;
    // The clock starts before the fork and is read after waitpid, so the rate includes starting
    // cat and reaping it.
    const auto start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execlp("cat", "cat", file.c_str(), nullptr);
        _exit(127);
    }
    std::vector<char> buffer(65536);
    bytes = 0;
    while (true) {
        const ssize_t n = read(master, buffer.data(), buffer.size());
        // On Linux, reading the master once the child's side is closed fails with EIO instead of
        // returning 0, so an error counts as the normal end here.
        if (n <= 0) break;
        // This can exceed the file's size: a terminal with default settings turns each "\n" into
        // "\r\n", so an 84-byte line arrives as 85 bytes.
        bytes += static_cast<std::size_t>(n);
    }
    waitpid(pid, nullptr, 0);
    close(master);
    return static_cast<double>(bytes) / seconds_since(start);
}

double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the command name in parentheses, which may itself contain spaces or
    // parentheses. Searching for the last ')' and skipping two characters lands on field 3.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    // Discards fields 3 to 13, leaving the stream at utime (14) and stime (15). Both cover the
    // process's own threads, not its children, so cat's CPU time stays out of the figure.
    for (int i = 3; i < 14; ++i) rest >> field;
    unsigned long long utime = 0, stime = 0;
    rest >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tavrino = argc > 1 ? argv[1] : TAVRINO_BIN_DEFAULT;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 200;
    const fs::path dir = fs::temp_directory_path() / ("tavrino-pty-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "home" / ".local" / "bin");
    const fs::path file = dir / "output.txt";
    {
        // Terminal-like text: lines of code and log output.
        std::ofstream out(file, std::ios::binary);
        const std::string line = "src/commands/agents/pty_sessions.cpp:42: reading 4096 bytes into the pane buffer ok\n";
        // Only whole lines are written, so the file may run slightly over: for 1 MB, 12484 lines
        // of 84 bytes give 1048656 bytes.
        for (std::size_t written = 0; written < megabytes * 1024 * 1024; written += line.size()) out << line;
    }
    {
        std::ofstream fake(dir / "home" / ".local" / "bin" / "claude");
        // With exec, cat replaces the shell, so the pane's process is cat itself and its exit ends
        // the session.
        fake << "#!/bin/sh\nexec cat \"" << file.string() << "\"\n";
    }
    fs::permissions(dir / "home" / ".local" / "bin" / "claude", fs::perms::owner_all);

    std::size_t raw_bytes = 0;
    raw_rate(file, raw_bytes);  // warm the page cache
    const double raw = raw_rate(file, raw_bytes);

    int out_pipe[2];
    if (pipe(out_pipe) != 0) return 1;
    const pid_t app = fork();
    if (app == 0) {
        dup2(out_pipe[1], 1);
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("TAVRINO_TOKEN", kSecret.c_str(), 1);
        execl(tavrino.c_str(), tavrino.c_str(), "--serve", nullptr);
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read loop below would never
    // see end of file if the child exited before printing a line.
    close(out_pipe[1]);
    std::string line;
    char c;
    while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
    // Takes the text between the last ':' and the next '/': "x:8080/y" gives 8080. With no '/'
    // after the colon, substr runs to the end of the line.
    const std::string port = line.substr(line.rfind(':') + 1, line.find('/', line.rfind(':')) - line.rfind(':') - 1);

    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(),
                                          static_cast<unsigned short>(std::stoi(port))));
    // Must be set before the handshake, since the decorator edits the upgrade request.
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        req.set(beast::http::field::authorization, "Bearer " + kSecret);
    }));
    ws.handshake("127.0.0.1:" + port, "/bridge");
    ws.read_message_max(64 * 1024 * 1024);

    // Sampled once the connection is up, so the back end's startup cost is excluded.
    const double cpu_before = cpu_seconds(app);
    const auto start = Clock::now();
    ws.write(boost::asio::buffer(nlohmann::json{{"id", 1}, {"cmd", "spawn_agent"},
                                                {"args", {{"folder", dir.string()}, {"id", "bench"}}}}
                                     .dump()));
    std::size_t delivered = 0;
    beast::flat_buffer buffer;
    while (true) {
        // read appends to the buffer, so leftover bytes would be parsed and counted again.
        buffer.clear();
        ws.read(buffer);
        if (ws.got_binary()) {
            const auto* bytes = static_cast<const unsigned char*>(buffer.data().data());
            const std::size_t name = bytes[0];
            // The header is a name length byte, the name, a two-byte big-endian id length and the
            // id. With a 6-byte name and a 5-byte id it takes 3 + 6 + 5 = 14 bytes, so a 4110-byte
            // message adds 4096.
            const std::size_t id = (bytes[1 + name] << 8) | bytes[2 + name];
            delivered += buffer.size() - (3 + name + id);
            continue;
        }
        const auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
        // Other text frames are ignored. Counting stops here, so output must arrive before this
        // event to be included.
        if (frame.value("event", "") == "pty-exit") break;
    }
    const double elapsed = seconds_since(start);
    // Has to come before the waitpid below, because the /proc entry disappears once the process is
    // reaped.
    const double cpu = cpu_seconds(app) - cpu_before;
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
    fs::remove_all(dir);

    const double ours = static_cast<double>(delivered) / elapsed;
    const double mb = static_cast<double>(delivered) / (1024.0 * 1024.0);
    std::printf("raw pty read          %8.1f MB/s (%zu bytes)\n", raw / (1024 * 1024), raw_bytes);
    std::printf("pane to bridge client %8.1f MB/s (%zu bytes)   ratio %.2f\n", ours / (1024 * 1024),
                delivered, ours / raw);
    std::printf("back-end CPU          %8.2f ms per MB\n", 1000.0 * cpu / mb);
    return 0;
}
