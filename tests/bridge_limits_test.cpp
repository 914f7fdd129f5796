// The bridge under pressure, in the real program: descriptors running out, more
// connections than it takes, and pages that do not keep up with terminal output.
#include <gtest/gtest.h>

#include "support/platform_only.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/event_hub.h"
#include "bridge/server.h"
#include "support/bridge_client.h"
#include "support/child.h"
#include "support/fakes.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::decode_binary_event;
using test::WsClient;

const std::string kSecret = "bridge-limits-secret-0123456789ab";

// ---- The program as the operating system sees it --------------------------------------

std::vector<std::string> descriptor_targets(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_error;
        targets.push_back(fs::read_symlink(entry.path(), link_error).string());
    }
    return targets;
}

std::size_t open_sockets(pid_t pid) {
    const auto targets = descriptor_targets(pid);
    return static_cast<std::size_t>(std::count_if(
        targets.begin(), targets.end(), [](const auto& t) { return t.starts_with("socket:"); }));
}

// User plus system time, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
}

template <typename Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The real program in browser mode, with a home whose agent CLI is the pane stand-in.
class Served {
  public:
    explicit Served(const std::map<std::string, std::string>& extra = {}) {
        const fs::path home = dir_.path() / "home";
        test::install_agent_fake(home, "claude-pane", "claude");
        workspace_ = fs::canonical(dir_.path()) / "ws";
        fs::create_directories(workspace_);
        std::map<std::string, std::string> env = {
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"HOME", home.string()},
            {"TAVRINO_TOKEN", kSecret}};
        for (const auto& [name, value] : extra) env[name] = value;
        child_ =
            std::make_unique<test::Child>(std::vector<std::string>{TAVRINO_BIN, "--serve"}, env);
        const std::string line = child_->read_line().value_or("");
        const std::string prefix = "Tavrino ADE: http://127.0.0.1:";
        if (line.starts_with(prefix)) {
            port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
        }
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] pid_t pid() const { return child_->pid(); }
    [[nodiscard]] const fs::path& workspace() const { return workspace_; }
    test::Child& child() { return *child_; }

    WsClient page() const { return WsClient(port_, test::valid_headers(port_, kSecret)); }

    // Whether a fresh page gets in and has a command answered.
    bool answers() const {
        WsClient client = page();
        return client.connected() &&
               client.call("get_effort", nlohmann::json::object())["ok"] == true;
    }

  private:
    test::TempDir dir_;
    fs::path workspace_;
    std::unique_ptr<test::Child> child_;
    std::uint16_t port_ = 0;
};

// ---- Descriptors and connections ------------------------------------------------------

TEST(BridgeLimits, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning) {
    Served app;
    ASSERT_NE(app.port(), 0);
    ASSERT_TRUE(app.answers());

    // Leave the program four descriptors to spare, then queue more connections than that.
    // Counted once the count holds still: the connection the check above made may still be
    // closing, and a limit set while it is open leaves fewer than four to spare after.
    auto in_use = static_cast<rlim_t>(descriptor_targets(app.pid()).size());
    for (int settled = 0, tries = 0; settled < 3 && tries < 50; ++tries) {
        std::this_thread::sleep_for(100ms);
        const auto now = static_cast<rlim_t>(descriptor_targets(app.pid()).size());
        settled = now == in_use ? settled + 1 : 0;
        in_use = now;
    }
    rlimit low{in_use + 4, in_use + 4};
    ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<std::unique_ptr<test::RawConnection>> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<test::RawConnection>(app.port()));
    ASSERT_TRUE(within(10s, [&] { return descriptor_targets(app.pid()).size() >= in_use + 4; }));

    // Every accept now fails while connections wait. Retried at once, that failure takes a
    // whole core; retried after a pause, next to nothing.
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(app.pid());
    std::this_thread::sleep_for(2s);
    const long used = cpu_ticks(app.pid()) - before;
    EXPECT_LT(used, ticks_per_second / 2) << used << " ticks of CPU in 2 s";

    // Descriptors come back when the crowd leaves, and the bridge serves again.
    crowd.clear();
    EXPECT_TRUE(within(20s, [&] { return app.answers(); }));
}

TEST(BridgeLimits, ConnectionsPastTheCapWaitTheirTurn) {
    Served app;
    ASSERT_NE(app.port(), 0);
    const std::size_t before = open_sockets(app.pid());

    std::vector<std::unique_ptr<test::RawConnection>> crowd;
    for (std::size_t i = 0; i < bridge::kMaxConnections + 40; ++i) {
        crowd.push_back(std::make_unique<test::RawConnection>(app.port()));
        ASSERT_TRUE(crowd.back()->connected());
    }
    ASSERT_TRUE(
        within(10s, [&] { return open_sockets(app.pid()) >= before + bridge::kMaxConnections; }));
    // A few retry periods later it has taken no more.
    std::this_thread::sleep_for(600ms);
    EXPECT_LE(open_sockets(app.pid()), before + bridge::kMaxConnections);

    crowd.clear();
    EXPECT_TRUE(within(20s, [&] { return app.answers(); }));
}

// ---- Pages that do not keep up ------------------------------------------------------------

// A page reduced to its socket: the upgrade written by hand, then frames cut from the
// bytes as they come, with nothing decoded that is not needed. Where a reply's delay is
// measured, this client's own speed must not be what is measured.
class LeanPage {
  public:
    struct WsFrame {
        int opcode = 0;  // 1 text, 2 binary
        std::string payload;
    };

    // `receive_buffer`: the system's buffer for this socket, fixed (0: the system's own,
    // which grows while the page reads fast).
    LeanPage(std::uint16_t port, const std::string& secret, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        write_all("GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nAuthorization: Bearer " + secret +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13"
                  "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        const auto end = Clock::now() + 10s;
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            if (!fill(end)) return;
        }
        const std::size_t head = buffer_.find("\r\n\r\n") + 4;
        connected_ = buffer_.starts_with("HTTP/1.1 101");
        buffer_.erase(0, head);
    }
    ~LeanPage() {
        if (fd_ >= 0) ::close(fd_);
    }
    LeanPage(const LeanPage&) = delete;
    LeanPage& operator=(const LeanPage&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }

    void send(const nlohmann::json& message) {
        const std::string text = message.dump();
        std::string frame = "\x81";
        // Masked, as from every client; a zero mask leaves the bytes as they are.
        if (text.size() < 126) {
            frame.push_back(static_cast<char>(0x80 | text.size()));
        } else {
            frame.push_back(static_cast<char>(0x80 | 126));
            frame.push_back(static_cast<char>(text.size() >> 8));
            frame.push_back(static_cast<char>(text.size() & 0xff));
        }
        frame.append(4, '\0');
        write_all(frame + text);
    }

    // The next data frame; nothing when none is whole by `end`.
    std::optional<WsFrame> next(Clock::time_point end) {
        while (true) {
            if (auto frame = cut()) {
                if (frame->opcode == 1 || frame->opcode == 2) return frame;
                continue;  // control frames
            }
            if (!fill(end)) return std::nullopt;
        }
    }

    // Reads until the reply with `id`; nothing when it does not come by `end`.
    std::optional<nlohmann::json> reply(int id, Clock::time_point end) {
        while (auto frame = next(end)) {
            if (frame->opcode != 1) continue;
            auto message = nlohmann::json::parse(frame->payload);
            if (message.value("id", -1) == id) return message;
        }
        return std::nullopt;
    }

  private:
    bool fill(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    std::optional<WsFrame> cut() {
        if (buffer_.size() < 2) return std::nullopt;
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(buffer_[i]); };
        std::size_t at = 2;
        std::uint64_t length = byte(1) & 0x7f;
        if (length == 126) {
            if (buffer_.size() < 4) return std::nullopt;
            length = (std::uint64_t{byte(2)} << 8) | byte(3);
            at = 4;
        } else if (length == 127) {
            if (buffer_.size() < 10) return std::nullopt;
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
            at = 10;
        }
        if (buffer_.size() < at + length) return std::nullopt;
        WsFrame frame{byte(0) & 0x0f, buffer_.substr(at, length)};
        buffer_.erase(0, at + length);
        return frame;
    }

    void write_all(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

TEST(BridgeLimits, PanesFloodingAPageThatDoesNotReadNeitherGrowMemoryNorDelayReplies) {
    Served app(std::map<std::string, std::string>{
        {"FAKE_PANE_FLOOD", "flood flood flood flood flood flood flood flood flood"}});
    ASSERT_NE(app.port(), 0);
    // What this client's own system buffer holds was delivered long ago; the program can
    // neither see nor reorder it. Left to grow (to tens of megabytes here), it would be what
    // the reply waits behind; fixed, what is measured is the program's own queueing.
    LeanPage page(app.port(), kSecret, 256 * 1024);
    ASSERT_TRUE(page.connected());
    const std::size_t rss_at_start = resident_kib(app.pid());

    constexpr int kPanes = 8;
    int id = 1;
    for (int i = 0; i < kPanes; ++i) {
        page.send({{"id", id++},
                   {"cmd", "spawn_agent"},
                   {"args",
                    {{"folder", app.workspace().string()}, {"id", "flood-" + std::to_string(i)}}}});
    }
    for (int spawn = 1; spawn <= kPanes; ++spawn) {
        const auto reply = page.reply(spawn, Clock::now() + 10s);
        EXPECT_TRUE(reply.has_value() && (*reply)["ok"] == true) << spawn;
    }

    // From here on the page reads nothing but its replies, for about 30 s; the program's
    // memory is sampled every second, and every three a quick command is timed from the
    // moment it is sent to its reply (the events before it read and skipped).
    std::size_t rss_peak = 0;
    std::vector<long> reply_ms;
    for (int second = 0; second < 30; ++second) {
        std::this_thread::sleep_for(1s);
        rss_peak = std::max(rss_peak, resident_kib(app.pid()));
        if (second % 3 != 2) continue;
        const auto sent = Clock::now();
        page.send({{"id", id}, {"cmd", "get_effort"}, {"args", nlohmann::json::object()}});
        const bool answered = page.reply(id++, sent + 10s).has_value();
        reply_ms.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        EXPECT_TRUE(answered) << "no reply within 10 s";
    }
    std::ostringstream times;
    for (long ms : reply_ms) times << ms << " ";
    RecordProperty("reply_ms", times.str());
    RecordProperty("rss_growth_kib", std::to_string(rss_peak - std::min(rss_peak, rss_at_start)));
    std::sort(reply_ms.begin(), reply_ms.end());

    // Unbounded, eight panes of `yes` add tens of megabytes a second.
    EXPECT_LT(rss_peak, rss_at_start + 96 * 1024) << "KiB at start " << rss_at_start;
    EXPECT_LT(reply_ms[reply_ms.size() / 2], 100) << "reply times (ms): " << times.str();

    // Held back, not lost: when the page reads again, every pane's output flows.
    std::set<std::string> flowing;
    const auto end = Clock::now() + 20s;
    while (flowing.size() < kPanes) {
        auto frame = page.next(end);
        if (!frame) break;
        if (frame->opcode != 2) continue;
        const auto event = decode_binary_event(frame->payload);
        if (event["event"] == "pty-output")
            flowing.insert(event["payload"]["id"].get<std::string>());
    }
    EXPECT_EQ(flowing.size(), static_cast<std::size_t>(kPanes));

    // And the program still ends in order with readers that were held.
    app.child().signal(SIGTERM);
    EXPECT_EQ(app.child().wait(), 0) << app.child().stderr_text();
}

TEST(BridgeLimits, APageThatFallsBehindAnotherLosesOutputAndIsShownWhere) {
    Served app(std::map<std::string, std::string>{
        {"FAKE_PANE_FLOOD", "0123456789abcdefghijklmnopqrstuvwxyz"}});
    ASSERT_NE(app.port(), 0);
    WsClient reading = app.page();
    WsClient stalled = app.page();
    ASSERT_TRUE(reading.connected() && stalled.connected());
    // The hub knows a page once its upgrade is through; a reply proves it.
    ASSERT_EQ(stalled.call("get_effort", nlohmann::json::object(), 1)["ok"], true);
    ASSERT_EQ(reading.call("spawn_agent", {{"folder", app.workspace().string()}, {"id", "flood"}},
                           1)["ok"],
              true);

    // One page keeps up, so the pane is read on; the other, silent, falls far behind.
    std::size_t read_bytes = 0;
    const auto end = Clock::now() + 60s;
    while (read_bytes < (16u << 20) && Clock::now() < end) {
        auto frame = reading.receive(5s);
        ASSERT_TRUE(frame.has_value());
        if (frame->value("event", "") == "pty-output") {
            read_bytes += (*frame)["payload"]["data"].get<std::string>().size();
        }
    }
    ASSERT_GE(read_bytes, 16u << 20);

    // The silent page wakes: some output is gone, and the stream says where.
    std::string seen;
    bool marked = false;
    const auto wake_end = Clock::now() + 30s;
    while (!marked && Clock::now() < wake_end) {
        auto frame = stalled.receive(5s);
        if (!frame) break;
        if (frame->value("event", "") != "pty-output") continue;
        EXPECT_EQ((*frame)["payload"]["id"], "flood");
        seen += (*frame)["payload"]["data"].get<std::string>();
        marked = seen.find(kDroppedOutputMarker) != std::string::npos;
        if (seen.size() > 64) seen.erase(0, seen.size() - 64);
    }
    EXPECT_TRUE(marked);
}

}  // namespace
}  // namespace tavrino

#else
// What these measure (descriptors, CPU time and memory) is read from /proc, limited with
// prlimit, and the lean page speaks through raw POSIX sockets.
TAVRINO_POSIX_ONLY_TEST(BridgeLimits, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning,
                        "needs POSIX descriptor limits and /proc")
TAVRINO_POSIX_ONLY_TEST(BridgeLimits, ConnectionsPastTheCapWaitTheirTurn, "needs /proc")
TAVRINO_POSIX_ONLY_TEST(BridgeLimits, PanesFloodingAPageThatDoesNotReadNeitherGrowMemoryNorDelayReplies,
                        "needs /proc and POSIX sockets")
TAVRINO_POSIX_ONLY_TEST(BridgeLimits, APageThatFallsBehindAnotherLosesOutputAndIsShownWhere,
                        "needs POSIX sockets")
#endif
