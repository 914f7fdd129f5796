// The bridge over its real socket: who gets in, how commands are decoded, ordered and
// answered, and how events reach every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bridge/assets.h"
#include "bridge/event_hub.h"
#include "db/database.h"
#include "runtime/app.h"
#include "bridge/send_queue.h"
#include "platform/final_path.h"
#include "platform/path_rules.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "support/bridge_client.h"
#include "support/links.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

using test::Headers;
using test::WsClient;
using namespace std::chrono_literals;

// Given to Application::start, so the tests can build bearer headers, cookies and token links that
// match it, and near misses that must not.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// ---- Commands that exist only here, to watch the dispatcher from outside --------------

std::mutex g_order_mutex;
// Start and end tags written by main_in_order. The handlers run outside the test's own thread, so
// each access holds g_order_mutex.
std::vector<std::string> g_main_order;
// Lives longer than a single test's fixture, so a test that checks it sets it to zero first.
std::atomic<int> g_run_id_calls{0};

// Answers with `tag` after `ms` milliseconds, so a test can make one command outlast another and
// still tell the replies apart. It is the whole of test_async and the middle of test_main.
Result<json> sleep_then_tag(AppContext&, const Args& args) {
    std::this_thread::sleep_for(std::chrono::milliseconds(args.get<std::uint32_t>("ms")));
    return json(args.get<std::string>("tag"));
}

// Brackets the sleep with two log entries. Two calls that overlapped would leave a second ":start"
// before the first ":end".
Result<json> main_in_order(AppContext& ctx, const Args& args) {
    {
        // The block ends the lock before the sleep. Held through it, the mutex would serialise the
        // handlers by itself, and the log would look ordered even if the dispatcher ran them
        // together.
        std::lock_guard<std::mutex> lock(g_order_mutex);
        g_main_order.push_back(args.get<std::string>("tag") + ":start");
    }
    auto result = sleep_then_tag(ctx, args);
    std::lock_guard<std::mutex> lock(g_order_mutex);
    g_main_order.push_back(args.get<std::string>("tag") + ":end");
    return result;
}

// Leaves two traces, the counter and a row in app_settings. The counter goes up before the
// database is touched, so it shows that the handler was entered even when the insert fails.
Result<json> needs_run_id(AppContext& ctx, const Args& args) {
    ++g_run_id_calls;
    // Taking the writer can itself fail, as it does once the lock is poisoned; the error then
    // becomes the command's failed reply.
    auto writer = ctx.db->writer.lock();
    if (!writer) return fail(writer.error());
    auto st = (*writer)->exec("INSERT INTO app_settings (key, value) VALUES ('touched', '" +
                              args.get<std::string>("squadRunId") + "')");
    if (!st) return fail(st.error());
    return json(nullptr);
}

// The exception leaves while `writer` is still held, so the guard is released by stack unwinding
// and not by a normal return. That is what poisons the lock for the commands after it, while the
// caller still gets "boom" as its error.
Result<json> throw_holding_writer(AppContext& ctx, const Args&) {
    auto writer = ctx.db->writer.lock();
    throw std::runtime_error("boom");
}

// An event of the tests' own, beside the table's.
constexpr EventSpec kTestEvent{"test-event", "{ tag: string }"};

// The tag goes out through the event hub and the reply is a plain null, so a page that sees the
// tag can only have got it from the event.
Result<json> emit_event(AppContext& ctx, const Args& args) {
    ctx.events->emit(kTestEvent, {{"tag", args.get<std::string>("tag")}});
    return json(nullptr);
}

constexpr ArgSpec kSleepArgs[] = {{"ms", ArgType::u32}, {"tag", ArgType::string}};
constexpr ArgSpec kRunIdArgs[] = {{"squadRunId", ArgType::string}};
constexpr ArgSpec kTagArgs[] = {{"tag", ArgType::string}};
// test_main and test_async take the same arguments, so a test can run both side by side and
// compare the effect of RunsOn. The argument names are the exact keys a call must send:
// "squadRunId" is accepted, "squad_run_id" is not.
constexpr CommandSpec kTestCommands[] = {
    {"test_main", RunsOn::main, kSleepArgs, "string", &main_in_order},
    {"test_async", RunsOn::async, kSleepArgs, "string", &sleep_then_tag},
    {"test_needs_run_id", RunsOn::main, kRunIdArgs, "null", &needs_run_id},
    {"test_throw", RunsOn::main, {}, "null", &throw_holding_writer},
    {"test_emit", RunsOn::async, kTagArgs, "null", &emit_event},
};

// Runs a complete Application inside the test process, with a fresh data directory for each test.
// Clients talk to it over the real port, while count() and exec() go straight to its database to
// prepare or check rows.
class Bridge : public testing::Test {
protected:
    // Also called by hand to restart the application over the same data directory, so it must work
    // when a database is already there. The caller resets app_ first.
    void SetUp() override {
        // Port 0 lets the system pick a free one, so the real number is read back from port()
        // below. Cookie names, Host and Origin values all depend on it.
        auto app = Application::start({.data_dir = tmp_.path(),
                                       .port = 0,
                                       .secret = kSecret,
                                       .assets = bridge::embedded_assets(),
                                       .extra_commands = kTestCommands});
        ASSERT_TRUE(app.has_value()) << app.error();
        app_ = std::move(*app);
        port_ = app_->port();
    }

    std::string own(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

    WsClient connect() { return WsClient(port_, test::valid_headers(port_, kSecret)); }

    // A query that fails gives -1, so it cannot pass for "no rows" in a test that expects 0.
    std::int64_t count(const std::string& sql) {
        auto writer = app_->database().writer.lock();
        return (*writer)->query_int(sql).value_or(-1);
    }

    // A failed ASSERT here marks the test as failed but returns only from this helper; the calling
    // test goes on. The writer is released on return, so the next command can take it.
    void exec(const std::string& sql) {
        auto writer = app_->database().writer.lock();
        ASSERT_TRUE((*writer)->exec(sql).has_value()) << sql;
    }

    // Declared before app_ and therefore destroyed after it: the application is gone before its
    // data directory is.
    test::TempDir tmp_;
    std::unique_ptr<Application> app_;
    std::uint16_t port_ = 0;
};

// ---- Access ----------------------------------------------------------------------------

TEST_F(Bridge, OnlyTheSecretWithOurOriginAndHostReachesAHandler) {
    const std::string port = std::to_string(port_);
    // Browsers do not keep cookies apart by port, so the port is part of the name: the bridge on
    // port 5000 looks for tavrino_5000.
    const std::string ours = "tavrino_" + port + "=" + kSecret;
    const std::string tossed = "tavrino_" + port + "=x";
    struct Token {
        const char* name;
        Headers headers;
        bool valid;
    };
    // The wrong bearer has the right length, so it must fail on its content. The last entry adds
    // one character to the real secret, which a comparison that stopped at the secret's length
    // would accept.
    const std::vector<Token> tokens = {
        {"none", {}, false},
        {"wrong bearer", {{"Authorization", "Bearer " + std::string(kSecret.size(), 'x')}}, false},
        {"wrong cookie", {{"Cookie", "tavrino_" + port + "=nope"}}, false},
        {"other port's cookie", {{"Cookie", "tavrino_1=" + kSecret}}, false},
        {"valid bearer", {{"Authorization", "Bearer " + kSecret}}, true},
        {"valid cookie", {{"Cookie", "theme=dark; tavrino_" + port + "=" + kSecret}}, true},
        // A page on another loopback port can set a cookie of our name for a longer path,
        // which the browser then sends ahead of ours.
        {"ours after a tossed one", {{"Cookie", tossed + "; " + ours}}, true},
        {"ours before a tossed one", {{"Cookie", ours + "; " + tossed}}, true},
        {"only tossed ones", {{"Cookie", tossed + "; " + ours + "0"}}, false},
    };
    // nullopt sends no Origin at all, as programs other than browsers do, and is allowed. The text
    // "null" is what browsers send for an opaque origin, and is refused.
    const std::vector<std::pair<std::optional<std::string>, bool>> origins = {
        {std::nullopt, true},
        {"null", false},
        {"https://evil.example", false},
        {"http://127.0.0.1:" + port, true},
        {"http://localhost:" + port, true},
    };
    // The port is part of the match: the right address without it is refused as well.
    const std::vector<std::pair<std::string, bool>> hosts = {
        {"127.0.0.1:" + port, true},
        {"localhost:" + port, true},
        {"evil.example:" + port, false},
        {"127.0.0.1", false},
    };
    for (const auto& token : tokens) {
        for (const auto& [origin, origin_ok] : origins) {
            for (const auto& [host, host_ok] : hosts) {
                Headers headers = token.headers;
                headers["Host"] = host;
                if (origin) headers["Origin"] = *origin;
                WsClient client(port_, headers);
                const bool expected = token.valid && origin_ok && host_ok;
                SCOPED_TRACE(std::string(token.name) + " / origin " + origin.value_or("(none)") +
                             " / host " + host);
                // Stops the whole test at the first wrong combination, which the trace above
                // names.
                ASSERT_EQ(client.connected(), expected) << "status " << client.status();
                if (expected) {
                    // An answered command shows that the connection reaches a handler, not merely
                    // that the upgrade went through.
                    auto reply = client.call("prune_old_logs", json::object());
                    EXPECT_EQ(reply["ok"], true) << reply.dump();
                } else {
                    // Either status will do, because a combination can be wrong in several ways at
                    // once and the code then depends on which check comes first.
                    EXPECT_TRUE(client.status() == 401 || client.status() == 403)
                        << client.status();
                }
            }
        }
    }
}

// Follows a browser's first visit: the link with the token gives a redirect and a cookie, and the
// cookie alone then opens the page.
TEST_F(Bridge, FirstLoadTradesTheTokenForACookieAndServesThePageWithItsPolicy) {
    auto anonymous = test::http_get(port_, "/");
    EXPECT_EQ(anonymous.status, 401);

    EXPECT_EQ(test::http_get(port_, "/?token=wrong").status, 401);

    auto first = test::http_get(port_, "/?token=" + kSecret);
    EXPECT_EQ(first.status, 303);
    // The redirect leads to an address without the token, so the secret does not stay in the
    // address bar.
    EXPECT_EQ(first.headers["location"], "/");
    const std::string cookie = first.headers["set-cookie"];
    // rfind with position 0 is a prefix test: the header must begin with the name, the secret and
    // the semicolon that opens the attributes.
    EXPECT_EQ(cookie.rfind("tavrino_" + std::to_string(port_) + "=" + kSecret + ";", 0), 0u);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

    // Only the part before the first semicolon goes back, as a browser would send it. The foreign
    // Origin is deliberate: a plain page load is still answered, and the loop over the headers
    // below checks that nothing lets that origin read it.
    const Headers with_cookie = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                                 {"Origin", "https://evil.example"}};
    auto page = test::http_get(port_, "/", with_cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
    EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
    EXPECT_NE(page.headers["content-security-policy"].find("object-src 'none'"), std::string::npos);
    // Without an access-control header, the browser keeps the response from scripts of other
    // origins.
    for (const auto& [name, value] : page.headers) {
        EXPECT_EQ(name.rfind("access-control-", 0), std::string::npos) << name;
    }
    // The cookie is accepted, so an unknown file gives 404 and not 401.
    EXPECT_EQ(test::http_get(port_, "/missing.js", with_cookie).status, 404);

    // A foreign name can be made to resolve to the loopback address, and the browser then treats
    // the page as that name's own. A valid cookie is therefore not enough; the Host must be ours
    // too.
    Headers rebinding = with_cookie;
    rebinding["Host"] = "attacker.example:" + std::to_string(port_);
    EXPECT_EQ(test::http_get(port_, "/", rebinding).status, 403);
}

// Covers plain page requests, where the access table above covers the upgrade. One wrong or empty
// cookie of our name must not hide the right one behind it.
TEST_F(Bridge, ACookieTossedByAnotherPortDoesNotLockThePageOut) {
    const std::string name = "tavrino_" + std::to_string(port_);
    // As the browser sends them: the tossed cookie, set for the longer path, comes first;
    // a second Cookie field is allowed too.
    for (const std::string& cookies :
         {name + "=x; " + name + "=" + kSecret, name + "=; theme=dark; " + name + "=" + kSecret}) {
        EXPECT_EQ(test::http_get(port_, "/", {{"Cookie", cookies}}).status, 200) << cookies;
    }
    // Headers keeps one value per name, so two Cookie fields have to be written by hand.
    // "Connection: close" makes the server end the connection, which read_to_end waits for.
    test::RawConnection two_fields(port_);
    two_fields.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nCookie: " + name + "=x\r\nCookie: " + name + "=" + kSecret +
                    "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(two_fields.read_to_end().value_or("").starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(Bridge, TheTokenTradeRedirectsOnlyWithinOurOwnOrigin) {
    // Each pair is a request target and the Location expected for it. The whole query goes, not
    // just the token: "/assets/x.js?v=1&token=..." loses v=1 as well. A target that a browser
    // would read as another host falls back to "/".
    const std::pair<std::string, std::string> cases[] = {
        {"/?token=" + kSecret, "/"},
        {"/index.html?token=" + kSecret, "/index.html"},
        {"/assets/x.js?v=1&token=" + kSecret, "/assets/x.js"},
        // A second slash (or a backslash, which browsers read as one) makes the rest a host.
        {"//evil.example/x?token=" + kSecret, "/"},
        {"///evil.example?token=" + kSecret, "/"},
        {"/\\evil.example/x?token=" + kSecret, "/"},
        {"/%2F%2Fevil.example?token=" + kSecret, "/%2F%2Fevil.example"},  // a path after all
    };
    for (const auto& [target, location] : cases) {
        auto reply = test::http_get(port_, target);
        EXPECT_EQ(reply.status, 303) << target;
        EXPECT_EQ(reply.headers["location"], location) << target;
    }
}

// Sends requests byte by byte as written here, since a client library would not repeat Host. Two
// Host fields are refused in either order, and even when both are ours, so no part of the server
// can pick a different one from another.
TEST_F(Bridge, HttpDetailsRepeatedHostAndHeadersOverTheLimit) {
    const std::string ours = "127.0.0.1:" + std::to_string(port_);
    const std::string auth = "Authorization: Bearer " + kSecret + "\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::string status_line;
    };
    const Case cases[] = {
        {"one host", "GET / HTTP/1.1\r\nHost: " + ours + "\r\n" + auth + "\r\n",
         "HTTP/1.1 200 OK\r\n"},
        {"ours then another",
         "GET / HTTP/1.1\r\nHost: " + ours + "\r\nHost: evil.example\r\n" + auth + "\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"another then ours",
         "GET / HTTP/1.1\r\nHost: evil.example\r\nHost: " + ours + "\r\n" + auth + "\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"ours twice",
         "GET / HTTP/1.1\r\nHost: " + ours + "\r\nHost: " + ours + "\r\n" + auth + "\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"upgrade with two",
         "GET /bridge HTTP/1.1\r\nHost: " + ours + "\r\nHost: evil.example\r\n" + auth +
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"header block over the limit", "GET / HTTP/1.1\r\nHost: " + ours + "\r\n" + auth +
             "X-Pad: " + std::string(20000, 'p') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"many small fields over the limit", [&] {
             // The fields come to 20,890 bytes, though none is longer than 11, so the limit must
             // hold for the block as a whole. There is no Authorization here: an answer of 431 and
             // not 401 shows that the size is judged before access.
             std::string request = "GET / HTTP/1.1\r\nHost: " + ours + "\r\n";
             for (int i = 0; i < 2000; ++i) request += "X-" + std::to_string(i) + ": y\r\n";
             return request + "\r\n";
         }(),
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const Case& c : cases) {
        test::RawConnection connection(port_);
        ASSERT_TRUE(connection.connected());
        connection.send(c.request);
        // The connection may stay open after the answer, so reading to its end could hang; the
        // status line is in the first bytes.
        const std::string answer = connection.read_some();
        EXPECT_TRUE(answer.starts_with(c.status_line)) << c.name << ": " << answer.substr(0, 80);
    }
}

// Drives the queue by hand, without a socket, so each bound is crossed at a known push.
TEST(SendQueue, RepliesGoFirstAndOutputPastTheBoundIsDroppedWithAMarker) {
    using bridge::SendQueue;
    // A text frame, the kind that is never dropped for lack of room.
    auto text = [](const std::string& s) {
        return Frame{std::make_shared<const std::string>(s), false};
    };
    // Terminal output of stream `id`, made of one repeated digit so that each frame can be
    // recognised when it comes out.
    auto bytes = [](const std::string& id, std::size_t n, char fill) {
        return byte_stream_frame("pty-output", id, std::string(n, fill));
    };
    // Cuts the stream header off, so the expected list can be written as bare data.
    auto data_of = [](const Frame& f) {
        const std::string& b = *f.bytes;
        return b.substr(byte_stream_header(b).size());
    };
    // Past `room` the queue reports that it is full, past `drop` it discards output, and past
    // `close` it gives the page up. Two outputs of 60 bytes already exceed 100, and another 100
    // would exceed 200.
    SendQueue queue({.room = 100, .drop = 200, .close = 1000});

    EXPECT_EQ(queue.push_event(bytes("a", 60, '1')), SendQueue::Push::queued);
    EXPECT_EQ(queue.push_event(text("{\"event\":\"e\"}")), SendQueue::Push::queued);
    EXPECT_EQ(queue.push_event(bytes("a", 60, '2')), SendQueue::Push::queued);
    EXPECT_FALSE(queue.has_room());
    // Past the drop bound, output goes; an event that cannot be dropped stays.
    EXPECT_EQ(queue.push_event(bytes("a", 100, '3')), SendQueue::Push::dropped);
    EXPECT_EQ(queue.push_event(bytes("b", 100, '4')), SendQueue::Push::dropped);
    EXPECT_EQ(queue.push_event(text("{\"event\":\"exit\"}")), SendQueue::Push::queued);
    // Until the page has room again, even a frame that would fit is dropped for a stream
    // that has lost output, so the marker comes once.
    EXPECT_EQ(queue.push_event(bytes("a", 1, '5')), SendQueue::Push::dropped);
    // The frames marked 3, 4 and 5.
    EXPECT_EQ(queue.dropped_frames(), 3u);
    // A reply overtakes every event.
    EXPECT_EQ(queue.push_reply(text("{\"id\":1}")), SendQueue::Push::queued);

    std::vector<std::string> sent;
    // Plays the connection's writer: takes a frame, notes it and reports it with written(), until
    // nothing is left. A leading "#" in the notes stands for a binary frame.
    while (auto frame = queue.take()) {
        sent.push_back(frame->binary ? std::string(1, '#') + data_of(*frame) : *frame->bytes);
        queue.written();
        if (sent.size() == 4) {
            // Room came back after the third frame, and with it the markers: the
            // stream's next frame follows its marker.
            EXPECT_EQ(queue.push_event(bytes("a", 1, '6')), SendQueue::Push::queued);
        }
    }
    const std::string marker(kDroppedOutputMarker);
    // The reply comes first although it was pushed last, and the events keep their order. There
    // are two markers because two streams, a and b, lost output; a lost two frames but gets a
    // single marker. Frame 6 was pushed once there was room, so it follows them.
    const std::vector<std::string> expected = {
        "{\"id\":1}", "#" + std::string(60, '1'), "{\"event\":\"e\"}", "#" + std::string(60, '2'),
        "{\"event\":\"exit\"}", "#" + marker, "#" + marker, "#6"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(queue.queued_bytes(), 0u);
    EXPECT_TRUE(queue.has_room());

    // What cannot be dropped has a bound too: past it the page is let go.
    SendQueue small({.room = 10, .drop = 20, .close = 50});
    // 40 bytes are past `drop` (20) but stay, as a text event cannot be discarded. Another 40 make
    // 80, past `close` (50), and the push reports overflow.
    EXPECT_EQ(small.push_event(text(std::string(40, 'j'))), SendQueue::Push::queued);
    EXPECT_EQ(small.push_event(text(std::string(40, 'j'))), SendQueue::Push::overflow);
}

// ---- Protocol ---------------------------------------------------------------------------

TEST_F(Bridge, UnknownCommandsAndMalformedFramesAreAnsweredWithoutHarm) {
    WsClient client = connect();
    ASSERT_TRUE(client.connected());

    auto unknown = client.call("no_such_command", json::object(), 7);
    EXPECT_EQ(unknown["ok"], false);
    // The error names the command, so a typing mistake on the page can be found from the reply.
    EXPECT_NE(unknown["error"].get<std::string>().find("no_such_command"), std::string::npos);

    client.send_text("not json at all");
    client.send({{"id", 8}, {"args", json::object()}});  // no command name
    // Text that is not JSON has no id to answer to, so the next frame to arrive must already be
    // the answer to 8.
    auto missing_cmd = client.receive();
    ASSERT_TRUE(missing_cmd.has_value());
    EXPECT_EQ((*missing_cmd)["id"], 8);
    EXPECT_EQ((*missing_cmd)["ok"], false);

    // The connection still works.
    EXPECT_EQ(client.call("prune_old_logs", json(), 9)["value"], 0);
}

TEST_F(Bridge, MisspelledRequiredKeyFailsBeforeTheHandlerRuns) {
    WsClient client = connect();
    g_run_id_calls = 0;
    auto reply = client.call("test_needs_run_id", {{"squad_run_id", "squad-run-abc"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("squadRunId"), std::string::npos);
    // The missing key must be caught while the arguments are decoded: neither the counter nor the
    // table may show a trace of the handler.
    EXPECT_EQ(g_run_id_calls, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings"), 0);

    // The same call spelled correctly, to show that the zero above came from the refusal and not
    // from a handler that never works.
    EXPECT_EQ(client.call("test_needs_run_id", {{"squadRunId", "squad-run-abc"}})["ok"], true);
    EXPECT_EQ(g_run_id_calls, 1);
}

TEST_F(Bridge, DeeplyNestedFramesAreRefusedWithoutHarm) {
    WsClient client = connect();
    ASSERT_TRUE(client.connected());
    // Valid JSON a million levels deep; a parser that called itself once per level would run out
    // of stack.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    // No id to answer to: dropped.
    client.send_text(deep);
    // With an id: answered with the refusal, whether the depth is in the arguments or in
    // a key nobody reads.
    client.send_text(R"({"id":5,"cmd":"prune_old_logs","args":{"days":1,"extra":)" + deep + "}}");
    // The first frame gets no answer, so the first one to arrive belongs to id 5.
    auto refused = client.receive();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["id"], 5);
    EXPECT_EQ((*refused)["ok"], false);
    EXPECT_EQ((*refused)["error"], "quadro inválido: JSON aninhado em mais de 64 níveis");
    // Moderate nesting among unknown keys is still fine.
    json nested = json::array();
    // An empty array wrapped 40 times is 41 levels; with the argument object and the frame around
    // it that makes 43, below the limit of 64.
    for (int i = 0; i < 40; ++i) nested = json::array({nested});
    EXPECT_EQ(client.call("prune_old_logs", {{"days", 1}, {"extra", nested}}, 6)["ok"], true);
    EXPECT_EQ(client.call("prune_old_logs", json(), 7)["value"], 0);
}

TEST_F(Bridge, ALinkedWorktreeFolderSurvivesStartUpTabCloseAndCleanUp) {
    // A project whose ".tavrino-worktrees" links to another folder: neither the start-up
    // clean-up of known folders, nor closing the project's tab, nor "Limpar Worktrees"
    // may remove anything behind the link.
    namespace fs = std::filesystem;
    // Canonical, so the only link in the paths is the one this test makes.
    const fs::path base = fs::canonical(tmp_.path());
    const fs::path ws = base / "ws";
    const fs::path victim = base / "victim";
    fs::create_directories(victim / "keep");
    std::ofstream(victim / "keep" / "data.txt") << "precious";
    fs::create_directories(ws);
    auto init = platform::run_captured({.argv = {"git", "init", "-q"}, .cwd = ws});
    // A machine without git skips the test, but a git that starts and then fails is an error.
    if (!init) GTEST_SKIP() << "git cannot be started here: " << init.error();
    ASSERT_TRUE(init->succeeded()) << init->stderr_text;
    // The same text goes into the database row and into the commands, so both mean the same
    // folder.
    const std::string folder = platform::path_bytes(ws);
    test::make_directory_link(victim, ws / ".tavrino-worktrees");
    // Makes ws a folder the application knows. It has to be stored before the restart, since the
    // start-up clean-up works from these rows.
    exec("INSERT INTO active_agents (id, role, folder, status) VALUES ('a1', 'dev', '" + folder +
         "', 'working')");
    // Ends the first application before a second one opens the same data directory. The port
    // changes with it, so clients connect only after SetUp.
    app_.reset();
    SetUp();  // the start-up job now runs for the known folder

    WsClient client = connect();
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.call("kill_folder_processes", {{"folder", folder}}, 2)["ok"], true);
    // Closing the tab succeeds and passes over the link in silence, while the clean-up the user
    // asks for by name must report that it refused.
    EXPECT_EQ(client.call("prune_zombie_worktrees", {{"folder", folder}}, 3)["ok"], false);
    // The start-up and tab-close clean-ups run in the background with nothing to wait on;
    // they take milliseconds, so a second is ample for them to have done their worst.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fs::exists(victim / "keep" / "data.txt"));
    // The link itself must survive too, not just what lies behind it.
    EXPECT_TRUE(platform::is_link(ws / ".tavrino-worktrees"));
    // The link goes by itself, before the folder is removed through whatever it names.
    if (platform::is_link(ws / ".tavrino-worktrees")) test::remove_link(ws / ".tavrino-worktrees");
}

// `days` wins whenever it has a value: with days 60 and daysToKeep 1 nothing goes, and with the
// two swapped all three rows do. When both are missing or null, the default window still removes
// rows 31 days old.
TEST_F(Bridge, PruneOldLogsTakesDaysOrDaysToKeepAndDaysWins) {
    WsClient client = connect();
    struct Case {
        json args;
        std::int64_t removed;
    };
    // Three rows 31 days old: pruned with a 30-day window, kept with a 60-day one.
    const std::vector<Case> cases = {
        {{{"daysToKeep", 30}}, 3},
        {{{"days", 30}}, 3},
        {json::object(), 3},
        {{{"days", nullptr}, {"daysToKeep", nullptr}}, 3},
        {{{"days", 60}, {"daysToKeep", 1}}, 0},
        {{{"days", 1}, {"daysToKeep", 60}}, 3},
    };
    int id = 1;
    for (const Case& c : cases) {
        // Each case starts from the same three rows. Without this, the case that removes nothing
        // would leave its three behind and the next would count 6.
        exec("DELETE FROM chat_messages; DELETE FROM task_logs");
        exec("INSERT INTO chat_messages (role, content, timestamp) VALUES "
             "('user', 'a', datetime('now', '-31 days')), ('user', 'b', datetime('now', '-31 days'))");
        exec("INSERT INTO task_logs (id, log_chunk, created_at) VALUES "
             "('t', 'x', datetime('now', '-31 days'))");
        auto reply = client.call("prune_old_logs", c.args, id++);
        EXPECT_EQ(reply["ok"], true) << c.args.dump() << " " << reply.dump();
        // One total for both tables: two chat messages and one task log.
        EXPECT_EQ(reply["value"], c.removed) << c.args.dump();
    }
    // A window of minus one day would put the cut-off in the future, so the command must refuse
    // it.
    auto bad = client.call("prune_old_logs", {{"days", -1}}, id++);
    EXPECT_EQ(bad["ok"], false);
}

TEST_F(Bridge, RecordCommandsRoundTripWithSnakeCaseMembers) {
    WsClient client = connect();
    int id = 1;
    // Calls with the next id, checks success and returns the value, so calls can be nested in the
    // checks below. It uses EXPECT because a fatal ASSERT cannot stand in a function that returns
    // a value.
    auto ok = [&](const std::string& cmd, const json& args) {
        auto reply = client.call(cmd, args, id++);
        EXPECT_EQ(reply["ok"], true) << cmd << " " << reply.dump();
        return reply["value"];
    };
    // Arguments go in as camelCase and records come out as snake_case: squadName here is read back
    // as squad_name. The run has to exist before the agent run that refers to it.
    ok("create_squad_run", {{"id", "squad-run-q1"}, {"briefing", "Faça"}, {"squadName", "Web"},
                            {"branchName", "squad-run-q1"}, {"folder", "/ws"}});
    ok("record_squad_agent_run", {{"id", "a1"}, {"squadRunId", "squad-run-q1"}, {"role", "dev"},
                                  {"cost", 0.5}, {"tokens", 10}, {"status", "completed"}});
    ok("update_squad_run_status",
       {{"id", "squad-run-q1"}, {"status", "completed"}, {"totalCost", 0.5}, {"totalTokens", 10}});

    const json runs = ok("list_squad_runs", json::object());
    ASSERT_EQ(runs.size(), 1u);
    for (const char* member : {"id", "briefing", "squad_name", "branch_name", "folder", "total_cost",
                               "total_tokens", "status", "created_at"}) {
        EXPECT_TRUE(runs[0].contains(member)) << member;
    }
    EXPECT_EQ(ok("list_squad_agent_runs", {{"squadRunId", "squad-run-q1"}})[0]["squad_run_id"],
              "squad-run-q1");
    EXPECT_EQ(ok("get_squad_metrics_summary", json::object())["by_role"][0]["name"], "dev");
    // The only run was set to completed above, so none is active; that is a null value, not a
    // failure.
    EXPECT_TRUE(ok("get_active_squad_run", json::object()).is_null());
    EXPECT_TRUE(ok("export_squad_report", {{"id", "squad-run-q1"}})
                    .get<std::string>()
                    .starts_with("# Squad Run Report: Web\n"));

    ok("save_agent", {{"id", "t1"}, {"role", "dev"}, {"folder", "/ws"}});
    // No status was given when saving, so "working" is the default.
    EXPECT_EQ(ok("get_saved_agents", json::object())[0]["status"], "working");
    ok("save_chat_message", {{"role", "user"}, {"content", "oi"}});
    EXPECT_EQ(ok("get_chat_messages", json::object())[0]["content"], "oi");
    // An agent without logs gives empty text and not an error.
    EXPECT_EQ(ok("get_task_logs", {{"id", "t1"}}), "");
    ok("remove_agent", {{"id", "t1"}});
    EXPECT_TRUE(ok("get_saved_agents", json::object()).empty());

    // Called without ok() because it must fail: no run is named "nope". SQLite's own message
    // reaches the page unchanged.
    auto orphan = client.call("record_squad_agent_run",
                              {{"id", "a2"}, {"squadRunId", "nope"}, {"role", "dev"}, {"cost", 0},
                               {"tokens", 0}, {"status", "failed"}},
                              id++);
    EXPECT_EQ(orphan["error"], "FOREIGN KEY constraint failed");
}

TEST_F(Bridge, WorkspaceFileCommandsRunThroughTheBridge) {
    WsClient client = connect();
    const std::string ws = platform::path_bytes(std::filesystem::canonical(tmp_.path()));
    // A file of the system, outside any workspace.
#ifdef _WIN32
    const std::string system_file = platform::protected_directories().front() + "\\win.ini";
#else
    const std::string system_file = "/etc/hostname";
#endif
    auto wrote = client.call("write_file", {{"path", "notes.md"}, {"contents", "# oi"}, {"root", ws}}, 1);
    EXPECT_EQ(wrote["ok"], true) << wrote.dump();
    // The relative path is resolved against `root`, so the file just written is found again.
    EXPECT_EQ(client.call("read_file", {{"path", "notes.md"}, {"root", ws}}, 2)["value"], "# oi");
    auto listing = client.call("read_dir", {{"path", "."}, {"root", ws}, {"depth", 1}}, 3);
    ASSERT_EQ(listing["ok"], true) << listing.dump();
    // Searched rather than compared whole, because this workspace is also the application's data
    // directory and can list other entries.
    EXPECT_TRUE(std::any_of(listing["value"].begin(), listing["value"].end(),
                            [](const json& e) { return e["name"] == "notes.md" && e["is_dir"] == false; }));
    // An absolute path does not get round `root`: what lies outside it is refused by the access
    // rule.
    EXPECT_EQ(client.call("read_file", {{"path", system_file}, {"root", ws}}, 4)["error"],
              "Acesso negado fora do workspace");
    // A relative folder is refused, as it would depend on the program's current directory.
    EXPECT_EQ(client.call("read_mcp_config", {{"folder", "."}}, 5)["error"],
              "Acesso negado: pasta do workspace inválida");
}

// All four commands go out on one connection without waiting. If main commands overlapped, m2 with
// no sleep would end before m1 with 150 ms; if async ones queued, the fast one would wait 400 ms
// behind the slow one.
TEST_F(Bridge, MainCommandsRunOneAtATimeInArrivalOrderWhileAsyncOnesOverlap) {
    WsClient client = connect();
    {
        std::lock_guard<std::mutex> lock(g_order_mutex);
        // The log is shared by the whole process and may hold entries from an earlier run of these
        // handlers.
        g_main_order.clear();
    }
    client.send({{"id", 1}, {"cmd", "test_async"}, {"args", {{"ms", 400}, {"tag", "slow-async"}}}});
    client.send({{"id", 2}, {"cmd", "test_main"}, {"args", {{"ms", 150}, {"tag", "m1"}}}});
    client.send({{"id", 3}, {"cmd", "test_main"}, {"args", {{"ms", 0}, {"tag", "m2"}}}});
    client.send({{"id", 4}, {"cmd", "test_async"}, {"args", {{"ms", 0}, {"tag", "fast-async"}}}});

    std::vector<int> arrival;
    std::map<int, json> values;
    // Replies come in order of completion, so they are filed by id and their arrival is kept
    // apart.
    while (arrival.size() < 4) {
        auto frame = client.receive();
        ASSERT_TRUE(frame.has_value());
        arrival.push_back((*frame)["id"].get<int>());
        EXPECT_EQ((*frame)["ok"], true) << frame->dump();
        values[(*frame)["id"].get<int>()] = (*frame)["value"];
    }
    EXPECT_EQ(values[1], "slow-async");
    EXPECT_EQ(values[2], "m1");
    EXPECT_EQ(values[3], "m2");
    EXPECT_EQ(values[4], "fast-async");
    // The index of a reply in order of arrival: if 4, 2, 3, 1 came in, position(1) is 3.
    auto position = [&](int id) { return std::find(arrival.begin(), arrival.end(), id) - arrival.begin(); };
    EXPECT_LT(position(4), position(1));  // completion order for async commands
    EXPECT_LT(position(2), position(3));
    std::lock_guard<std::mutex> lock(g_order_mutex);
    // The replies alone could be in order by chance; the log shows that m2 did not start until m1
    // had ended.
    EXPECT_EQ(g_main_order, (std::vector<std::string>{"m1:start", "m1:end", "m2:start", "m2:end"}));
}

TEST_F(Bridge, AHandlerThatFailsHoldingTheDatabasePoisonsItsLock) {
    WsClient client = connect();
    auto thrown = client.call("test_throw", json::object(), 1);
    EXPECT_EQ(thrown["ok"], false);
    EXPECT_EQ(thrown["error"], "boom");
    auto after = client.call("clear_all_agents", json::object(), 2);
    EXPECT_EQ(after["ok"], false);
    // A later, unrelated command gets an error of its own instead of working on a database that a
    // failed handler may have left half changed.
    EXPECT_EQ(after["error"], "poisoned lock: another task failed inside");
}

TEST_F(Bridge, EventsReachEveryConnectedPage) {
    WsClient first = connect();
    WsClient second = connect();
    ASSERT_TRUE(first.connected() && second.connected());
    // The hub learns of a page once its upgrade completes; a reply proves it has.
    ASSERT_EQ(second.call("prune_old_logs", json::object(), 1)["ok"], true);

    EXPECT_EQ(first.call("test_emit", {{"tag", "hello"}}, 2)["ok"], true);
    const json expected = {{"event", "test-event"}, {"payload", {{"tag", "hello"}}}};
    // The second page sent no further command, so the next frame it receives has to be the event.
    auto at_second = second.receive();
    ASSERT_TRUE(at_second.has_value());
    EXPECT_EQ(*at_second, expected);
    // The emitter got its own copy too (before or after its reply, which call() skipped).
    app_->events().emit(kTestEvent, {{"tag", "direct"}});
    bool first_saw_direct = false;
    // Reads past the copy of "hello" that may still be waiting, and gives up after two seconds
    // without a frame.
    while (auto frame = first.receive(2s)) {
        if ((*frame)["payload"] == json{{"tag", "direct"}}) {
            first_saw_direct = true;
            break;
        }
    }
    EXPECT_TRUE(first_saw_direct);
}

}  // namespace
}  // namespace tavrino
