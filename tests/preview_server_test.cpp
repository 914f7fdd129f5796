// The preview server manager: detection, port choice, the static and development server
// modes with real npm and a fixture project, stopping, and the window's clean-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bridge/assets.h"
#include "commands/preview/dev_server.h"
#include "commands/preview/dev_server_manager.h"
#include "commands/preview/preview_commands.h"
#include "runtime/app.h"
#include "runtime/dispatcher.h"
#include "platform/posix_support.h"
#include "support/bridge_client.h"
#include "support/command_call.h"
#include "support/files.h"
#include "support/proc.h"
#include "support/raw_http.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::preview {
namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using test::read_file;
using test::ok_response;
using test::write_file;

// The macro must be a string literal, since it is joined to the path at compile time. The path
// then does not depend on the directory the tests run in.
const std::string kFixture = TAVRINO_SOURCE_DIR "/tests/fixtures/preview_dev_server.mjs";
const std::string kHtml = "text/html; charset=utf-8";

// The headers end at the first blank line, and adding 4 steps over its two line breaks. For
// "A\r\n\r\nhi" the break is found at 1 and the body starts at 5. A response without that break
// gives an empty body, which fails the comparisons instead of throwing.
std::string body_of(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// A port nobody listens on right now.
std::uint16_t free_port() {
    // Binding to port 0 lets the system choose, and the choice is read back from the socket. The
    // acceptor closes on return, so the number is free to bind again but not reserved.
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// Listeners held on ports for as long as the object lives; a port someone else already
// holds counts as held too.
class PortHolder {
  public:
    void hold(std::uint16_t port) {
        // The acceptor stays local until it listens. If a step fails it is closed on return and
        // nothing is stored.
        tcp::acceptor acceptor(io_);
        boost::system::error_code ec;
        acceptor.open(tcp::v4(), ec);
        // As servers bind: connections of an earlier test left in TIME_WAIT do not count.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
        // Listening is what holds the port. On Linux a socket that is merely bound does not keep
        // out another one that also sets reuse_address.
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) held_.push_back(std::move(acceptor));
    }

  private:
    // Declared before the acceptors so that it is destroyed after them, as they refer to it.
    asio::io_context io_;
    std::vector<tcp::acceptor> held_;
};

// Tries the port with the same options as PortHolder but does not listen, and closes the socket on
// return. The answer therefore describes the moment of the call and leaves the port as it was.
bool can_bind(std::uint16_t port) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
}

// The port is probed before the clock is read, so there is at least one probe and a port that is
// already closed succeeds even with a limit of zero.
bool refused_within(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (test::port_answers(port)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Every process this test process started, children and theirs.
std::vector<int> own_processes() {
    std::vector<int> alive;
    for (int pid : platform::posix::descendants_of(static_cast<int>(::getpid()))) {
        if (test::alive(pid)) alive.push_back(pid);
    }
    return alive;
}

// The limit is handed over for each process separately, so waiting for several can take longer
// than one limit. An empty list succeeds at once, which is why some tests first assert that their
// list is not empty.
bool all_gone_within(const std::vector<int>& pids, std::chrono::milliseconds limit) {
    return std::all_of(pids.begin(), pids.end(),
                       [&](int pid) { return test::gone_within(pid, limit); });
}

// Commands go through call with a context that points at one manager, so a detect sees what an
// earlier start or stop left behind. Helpers pass folders on as written, because the manager
// compares them as text.
class Preview : public testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::canonical(tmp_.path());
        // npm must not look for its own updates over the network during the tests.
        env_.set("npm_config_update_notifier", "false");
        env_.set("npm_config_fund", "false");
        // The context keeps a plain pointer. The manager is declared before the context and so
        // outlives it, and a test may point the context at a manager of its own.
        ctx_.preview = &manager_;
    }

    Result<json> call(const std::string& name, const json& args) {
        return test::call_command(ctx_, name, args);
    }
    Result<json> detect(const fs::path& folder) {
        return call("detect_workspace_server", {{"folder", folder.string()}});
    }
    // Never without a port of its own unless asked: the fixed candidates are left to the
    // test of the port order.
    Result<std::uint16_t> start(const fs::path& folder,
                                std::optional<std::uint16_t> preferred = 0) {
        json args = {{"folder", folder.string()}};
        // There are three cases. The default 0 is replaced by a fresh free port, another number is
        // sent as it is, and nullopt leaves the key out so that the command falls back to its
        // fixed order.
        if (preferred) args["preferredPort"] = *preferred == 0 ? free_port() : *preferred;
        auto port = call("start_preview_server", args);
        if (!port) return fail(port.error());
        return port->get<std::uint16_t>();
    }
    // Without a folder the arguments are an empty object, which asks for whatever runs to be
    // stopped. The assertion leaves this helper but not the test that called it.
    void stop(const std::optional<fs::path>& folder = std::nullopt) {
        json args = json::object();
        if (folder) args["folder"] = folder->string();
        auto done = call("stop_preview_server", args);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, nullptr);
    }

    // A project folder with the fixture dev server and the given package.json.
    fs::path dev_project(const std::string& name, const std::string& dependency,
                         const std::string& dev_script) {
        const fs::path folder = base_ / name;
        // The dependency is named but never installed. It decides the detected project type, while
        // the dev script runs the copied fixture with node. The script is pasted in unescaped, so
        // it must not contain quotes or backslashes.
        write_file(folder / "package.json",
                   "{\"name\": \"" + name + "\", \"scripts\": {\"dev\": \"" + dev_script +
                       "\", \"build\": \"true\"}, \"devDependencies\": {\"" + dependency +
                       "\": \"*\"}}");
        fs::copy_file(kFixture, folder / "server.mjs");
        // A built page is present too, so the body of a response tells which mode answered:
        // "fixture dev server" from the development server, the heading from static serving.
        write_file(folder / "dist" / "index.html", "<h1>built</h1>");
        return folder;
    }
    // The tests read two members of this record, the arguments the server was given and its
    // process id. It is read after a start has returned or, after a failed one, when the file
    // exists.
    json dev_server_record(const fs::path& folder) {
        return json::parse(read_file(folder / "dev-server.json"));
    }

    // Members are destroyed in reverse order, so the manager goes before the temporary folder its
    // server may be using.
    test::TempDir tmp_;
    test::ScopedEnv env_;
    fs::path base_;
    DevServerManager manager_;
    AppContext ctx_;
};

// ---- Detection -----------------------------------------------------------------------

TEST_F(Preview, DetectionTable) {
    // The expected value leaves out the two members about a running server, which the loop adds
    // for each row.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        json expected;
    };
    const std::string vite_manifest =
        R"({"scripts": {"dev": "vite", "build": "vite build"}, "devDependencies": {"vite": "^5"}})";
    // A static_root of "" means the folder itself and null means no page was found. The rows fix
    // the precedence: Vite beats Next, in any letter case; either beats static; static beats node.
    // The name must match whole, as "vitest" leaves the project at node. A broken manifest still
    // counts as present but adds neither type nor scripts, and a directory called index.html is
    // not a page. Script names come back in byte order, so "B" precedes "a".
    const Case cases[] = {
        {"vite-dist",
         {{"package.json", vite_manifest}, {"dist/index.html", "x"}},
         {{"project_type", "vite"},
          {"has_index_html", true},
          {"has_package_json", true},
          {"package_scripts", {"build", "dev"}},
          {"static_root", "dist"}}},
        {"vite-no-dev",
         {{"package.json",
           R"({"scripts": {"build": "vite build"}, "devDependencies": {"vite": "^5"}})"},
          {"dist/index.html", "x"}},
         {{"project_type", "vite"},
          {"has_index_html", true},
          {"has_package_json", true},
          {"package_scripts", {"build"}},
          {"static_root", "dist"}}},
        {"node-only",
         {{"package.json", R"({"name": "api", "scripts": {"start": "node index.js"}})"}},
         {{"project_type", "node"},
          {"has_index_html", false},
          {"has_package_json", true},
          {"package_scripts", {"start"}},
          {"static_root", nullptr}}},
        {"next",
         {{"package.json",
           R"({"dependencies": {"next": "14", "react": "18"}, "scripts": {"dev": "next dev"}})"}},
         {{"project_type", "next"},
          {"has_index_html", false},
          {"has_package_json", true},
          {"package_scripts", {"dev"}},
          {"static_root", nullptr}}},
        {"vite-wins-over-next",
         {{"package.json",
           R"({"dependencies": {"next": "14"}, "devDependencies": {"VITE": "5"}})"}},
         {{"project_type", "vite"},
          {"has_index_html", false},
          {"has_package_json", true},
          {"package_scripts", json::array()},
          {"static_root", nullptr}}},
        {"static-with-manifest",
         {{"package.json", R"({"scripts": {"z": "", "a": "", "B": ""}})"},
          {"public/index.html", "x"}},
         {{"project_type", "static"},
          {"has_index_html", true},
          {"has_package_json", true},
          {"package_scripts", {"B", "a", "z"}},
          {"static_root", "public"}}},
        {"root-first",
         {{"index.html", "x"}, {"dist/index.html", "x"}, {"public/index.html", "x"}},
         {{"project_type", "static"},
          {"has_index_html", true},
          {"has_package_json", false},
          {"package_scripts", json::array()},
          {"static_root", ""}}},
        {"build-last",
         {{"build/index.html", "x"}, {"public/readme.txt", "x"}},
         {{"project_type", "static"},
          {"has_index_html", true},
          {"has_package_json", false},
          {"package_scripts", json::array()},
          {"static_root", "build"}}},
        {"directory-named-index",
         {{"index.html/inner.txt", "x"}, {"dist/index.html", "x"}},
         {{"project_type", "static"},
          {"has_index_html", true},
          {"has_package_json", false},
          {"package_scripts", json::array()},
          {"static_root", "dist"}}},
        {"broken-manifest",
         {{"package.json", R"({"devDependencies": {"vite": )"}, {"index.html", "x"}},
         {{"project_type", "static"},
          {"has_index_html", true},
          {"has_package_json", true},
          {"package_scripts", json::array()},
          {"static_root", ""}}},
        {"manifest-array",
         {{"package.json", R"(["next", {"scripts": {"dev": "x"}}])"}},
         {{"project_type", "next"},
          {"has_index_html", false},
          {"has_package_json", true},
          {"package_scripts", json::array()},
          {"static_root", nullptr}}},
        {"scripts-not-an-object",
         {{"package.json", R"({"scripts": ["dev"], "x": "vitest"})"}},
         {{"project_type", "node"},
          {"has_index_html", false},
          {"has_package_json", true},
          {"package_scripts", json::array()},
          {"static_root", nullptr}}},
        {"empty",
         {},
         {{"project_type", "unknown"},
          {"has_index_html", false},
          {"has_package_json", false},
          {"package_scripts", json::array()},
          {"static_root", nullptr}}},
    };
    for (const Case& c : cases) {
        const fs::path folder = base_ / c.name;
        // The row without files needs this, since nothing else would create its folder.
        fs::create_directories(folder);
        for (const auto& [path, text] : c.files) write_file(folder / path, text);
        auto result = detect(folder);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        json expected = c.expected;
        // No server is started in this test, so these two values hold for each row.
        expected["active_port"] = nullptr;
        expected["is_server_running"] = false;
        // Members compared by name; their order is checked where it is documented.
        EXPECT_EQ(nlohmann::json(*result), nlohmann::json(expected)) << c.name;
    }
}

TEST_F(Preview, FolderChecksComeFirst) {
    // The two commands word a missing folder differently but share the message for a protected
    // one.
    EXPECT_EQ(detect(base_ / "missing").error(), "Pasta não encontrada");
    EXPECT_EQ(start(base_ / "missing").error(), "Pasta de projeto não existe");
    EXPECT_EQ(detect("/etc").error(), "Acesso negado: diretório de sistema protegido '/etc'");
    EXPECT_EQ(start("/etc").error(), "Acesso negado: diretório de sistema protegido '/etc'");

    // A start script is not enough. Without a page to serve and without a dev script there is
    // nothing to run, and an empty folder gets the same answer.
    write_file(base_ / "api" / "package.json", R"({"scripts": {"start": "node ."}})");
    EXPECT_EQ(start(base_ / "api").error(), "Projeto sem saída estática ou script dev compatível");
    fs::create_directories(base_ / "empty");
    EXPECT_EQ(start(base_ / "empty").error(),
              "Projeto sem saída estática ou script dev compatível");
}

TEST_F(Preview, DetectionReportsTheServerOfExactlyThisFolder) {
    write_file(base_ / "site" / "index.html", "<p>hi</p>");
    write_file(base_ / "other" / "index.html", "<p>other</p>");
    auto port = start(base_ / "site");
    ASSERT_TRUE(port.has_value()) << port.error();

    auto same = detect(base_ / "site");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ((*same)["is_server_running"], true);
    EXPECT_EQ((*same)["active_port"], *port);
    // The folder is compared as sent: the same place written differently is another folder.
    for (const fs::path& other : {base_ / "other", base_ / "site/", base_ / "other/../site"}) {
        // The two respellings lead to the running site, so detection itself succeeds, and the
        // comparison of the text alone makes them report no server.
        auto result = detect(other);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["is_server_running"], false) << other;
        EXPECT_EQ((*result)["active_port"], nullptr) << other;
    }
}

// ---- Ports ---------------------------------------------------------------------------

TEST(PortCandidates, PreferredThenTheUsualPortsThenAnyFreeOne) {
    using Ports = std::array<std::uint16_t, 7>;
    // Without a preference 5173 fills the first place as well as its usual one, which keeps the
    // list at seven entries. The final 0 asks the system for a port.
    EXPECT_EQ(port_candidates(std::nullopt), (Ports{5173, 5173, 5174, 5175, 3000, 8080, 0}));
    EXPECT_EQ(port_candidates(4321), (Ports{4321, 5173, 5174, 5175, 3000, 8080, 0}));
}

TEST(PortReservation, SkipsTakenPortsAndReportsTheOneBound) {
    PortHolder holder;
    const std::uint16_t taken = free_port();
    holder.hold(taken);
    // The repeated entry mirrors the default list, where 5173 appears twice. Both must be passed
    // over before 0 is reached.
    const std::uint16_t candidates[] = {taken, taken, 0};
    auto port = reserve_port(candidates);
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, taken);
    // The caller needs the number the system chose, not the 0 that asked for it.
    EXPECT_NE(*port, 0);
    EXPECT_TRUE(can_bind(*port));  // released again for the dev server

    // With no 0 at the end there is no last resort, so running out of candidates is an error.
    const std::uint16_t none_free[] = {taken};
    EXPECT_EQ(reserve_port(none_free).error(),
              "Não foi possível reservar porta para o servidor de preview");
}

TEST_F(Preview, PortFallsBackInOrderThenToASystemPort) {
    write_file(base_ / "site" / "index.html", "<p>hi</p>");
    const std::uint16_t fixed[] = {5173, 5174, 5175, 3000, 8080};
    PortHolder holder;
    holder.hold(5173);
    // Ports this machine already uses elsewhere are skipped the same way.
    std::uint16_t expected = 0;
    // Finds the port the command should choose, by walking the same order. If 5174 is in use on
    // this machine and 5175 is not, 5175 is expected. If none can be bound, expected stays 0 and
    // the comparison below is skipped.
    for (std::uint16_t port : {5174, 5175, 3000, 8080}) {
        if (can_bind(port)) {
            expected = port;
            break;
        }
    }
    auto port = start(base_ / "site", std::nullopt);
    ASSERT_TRUE(port.has_value()) << port.error();
    if (expected != 0) {
        EXPECT_EQ(*port, expected);
    }
    EXPECT_EQ(test::raw_exchange(*port, test::request_to(*port)), ok_response(kHtml, "<p>hi</p>"));
    stop();
    // The old server must have let go of its port before the holder tries to take it. Otherwise
    // the hold would fail unnoticed and the port would come free for the next start.
    ASSERT_TRUE(refused_within(*port, 5s));

    // Holding 5173 a second time does no harm, because the failed bind is ignored and the first
    // listener stays.
    for (std::uint16_t taken : fixed) holder.hold(taken);
    port = start(base_ / "site", std::nullopt);
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_EQ(std::find(std::begin(fixed), std::end(fixed), *port), std::end(fixed)) << *port;
    EXPECT_NE(*port, 0);
    EXPECT_EQ(test::raw_exchange(*port, test::request_to(*port)), ok_response(kHtml, "<p>hi</p>"));
    stop();

    // A preferred port that is taken is skipped like any other.
    const std::uint16_t preferred = free_port();
    holder.hold(preferred);
    port = start(base_ / "site", preferred);
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_NE(*port, preferred);
}

// ---- Starting and stopping -----------------------------------------------------------

TEST_F(Preview, AViteProjectWithoutDevScriptIsServedStatically) {
    write_file(base_ / "app" / "package.json",
               R"({"scripts": {"build": "vite build"}, "devDependencies": {"vite": "5"}})");
    write_file(base_ / "app" / "dist" / "index.html", "<h1>built</h1>");
    // A free port is sent as the preference here, so the test does not depend on the fixed ports.
    auto port = start(base_ / "app");
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_EQ(test::raw_exchange(*port, test::request_to(*port)),
              ok_response(kHtml, "<h1>built</h1>"));
}

TEST_F(Preview, StartingAnotherFolderStopsTheFirst) {
    write_file(base_ / "a" / "index.html", "<p>a</p>");
    write_file(base_ / "b" / "public" / "index.html", "<p>b</p>");
    auto a = start(base_ / "a");
    ASSERT_TRUE(a.has_value()) << a.error();
    // No stop is sent in between, so the second start has to end the first server itself.
    auto b = start(base_ / "b");
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_TRUE(refused_within(*a, 5s));
    EXPECT_EQ(test::raw_exchange(*b, test::request_to(*b)), ok_response(kHtml, "<p>b</p>"));
    EXPECT_EQ((*detect(base_ / "a"))["is_server_running"], false);
    EXPECT_EQ((*detect(base_ / "b"))["active_port"], *b);

    // Starting the running folder again is answered from the record.
    EXPECT_EQ(*start(base_ / "b"), *b);
}

TEST_F(Preview, StopMatchesTheFolderOrStopsWhateverRuns) {
    write_file(base_ / "a" / "index.html", "<p>a</p>");
    stop();  // nothing running: still fine
    auto port = start(base_ / "a");
    ASSERT_TRUE(port.has_value()) << port.error();

    // Neither a different folder nor the running one with a slash added matches the record. Both
    // calls still succeed, and the server keeps answering.
    stop(base_ / "other");
    stop(base_ / "a/");
    EXPECT_TRUE(test::port_answers(*port));
    EXPECT_EQ((*detect(base_ / "a"))["is_server_running"], true);

    stop(base_ / "a");
    EXPECT_TRUE(refused_within(*port, 5s));
    EXPECT_EQ((*detect(base_ / "a"))["is_server_running"], false);

    port = start(base_ / "a");
    ASSERT_TRUE(port.has_value());
    stop();
    EXPECT_TRUE(refused_within(*port, 5s));
}

TEST_F(Preview, RacingStartsForTwoFoldersLeaveOneServer) {
    write_file(base_ / "a" / "index.html", "<p>a</p>");
    write_file(base_ / "b" / "index.html", "<p>b</p>");
    // Both results need some value before the threads assign them. An error is used so that a
    // start that never reported would fail the assertions below.
    Result<std::uint16_t> a = fail(""), b = fail("");
    {
        // The threads are joined at the end of this block, so both results are complete when they
        // are read.
        std::jthread first([&] { a = start(base_ / "a"); });
        std::jthread second([&] { b = start(base_ / "b"); });
    }
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    const json da = *detect(base_ / "a");
    const json db = *detect(base_ / "b");
    // The values differ when exactly one folder is reported as running. Both starts return a port,
    // even the one whose server was then replaced.
    ASSERT_NE(da["is_server_running"], db["is_server_running"]);
    // If folder a is the one running, b holds the port that must close, and the other way round.
    const std::uint16_t loser = da["is_server_running"] == true ? *b : *a;
    const std::uint16_t winner = da["is_server_running"] == true ? *a : *b;
    EXPECT_TRUE(refused_within(loser, 5s));
    EXPECT_TRUE(test::port_answers(winner));
}

// ---- Development servers through real npm -------------------------------------------

TEST_F(Preview, AViteProjectRunsItsDevServerOnTheChosenPortAndStopsWithNothingLeft) {
    // Chatty: the server writes far more than a pipe holds, before listening and on every
    // request, so nothing works unless its output is read all along.
    const fs::path folder =
        dev_project("vite-app", "vite", "node server.mjs --fixture-chatty --fixture-delay=300");
    // Chosen here and not inside the helper, so that the port returned can be compared with the
    // one requested.
    const std::uint16_t preferred = free_port();
    auto port = start(folder, preferred);
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_EQ(*port, preferred);

    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(body_of(test::raw_exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")),
                  "fixture dev server");
    }
    const json record = dev_server_record(folder);
    // The script's own flags come first and the manager's follow. With --strictPort Vite gives up
    // when the port is taken instead of moving to the next one, which would leave the reported
    // port wrong.
    EXPECT_EQ(record["args"], (json{"--fixture-chatty", "--fixture-delay=300", "--host",
                                    "127.0.0.1", "--port", std::to_string(*port), "--strictPort"}));
    // The static root is still reported although the development server is the one running.
    const json detected = *detect(folder);
    EXPECT_EQ(detected["project_type"], "vite");
    EXPECT_EQ(detected["static_root"], "dist");
    EXPECT_EQ(detected["active_port"], *port);

    // The list is taken while the server runs, because the processes can no longer be found as
    // descendants once they are gone. Finding the server's own id in it shows that the whole chain
    // below npm is covered.
    const std::vector<int> tree = own_processes();
    const int server_pid = record["pid"].get<int>();
    EXPECT_NE(std::find(tree.begin(), tree.end(), server_pid), tree.end());
    stop(folder);
    EXPECT_TRUE(all_gone_within(tree, 10s));
    // Looks again from scratch, which would also catch a process started after the list was taken.
    EXPECT_TRUE(own_processes().empty());
    EXPECT_TRUE(refused_within(*port, 5s));
}

TEST_F(Preview, ANextProjectGetsHostnameAndPort) {
    const fs::path folder = dev_project("next-app", "next", "node server.mjs");
    auto port = start(folder);
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_EQ(body_of(test::raw_exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")),
              "fixture dev server");
    // Next is given --hostname where Vite gets --host, and no --strictPort. This script has no
    // flags of its own, so these four are the complete list.
    EXPECT_EQ(dev_server_record(folder)["args"],
              (json{"--hostname", "127.0.0.1", "--port", std::to_string(*port)}));
}

TEST_F(Preview, TheSamePortComesBackEvenAfterTheDevServerDied) {
    const fs::path folder = dev_project("vite-app", "vite", "node server.mjs");
    auto port = start(folder);
    ASSERT_TRUE(port.has_value()) << port.error();
    const std::vector<int> tree = own_processes();
    ASSERT_FALSE(tree.empty());
    // Each process is killed by its own id, so one that lost its parent on the way is still
    // reached.
    for (int pid : tree) platform::kill_process_tree(pid);
    ASSERT_TRUE(all_gone_within(tree, 10s));
    ASSERT_TRUE(refused_within(*port, 5s));

    // This call sends a newly chosen free port as the preference, yet the old port comes back. The
    // reply comes from the record and not from a new start.
    EXPECT_EQ(*start(folder), *port);
    EXPECT_TRUE(own_processes().empty());  // nothing was started again
    // The running state is also read from the record, so it stays true although the process is
    // dead.
    EXPECT_EQ((*detect(folder))["is_server_running"], true);
}

TEST_F(Preview, NpmThatEndsAtOnceIsReportedWithItsStatus) {
    // The fixture exits with 3, and that number has to come through npm into the message.
    const fs::path folder = dev_project("broken", "vite", "node server.mjs --fixture-exit=3");
    const std::uint16_t preferred = free_port();
    // The message names the early end; waiting out all the attempts would have named the
    // timeout instead.
    EXPECT_EQ(start(folder, preferred).error(), "npm run dev encerrou antes de abrir a porta " +
                                                    std::to_string(preferred) + ": exit status: 3");
    EXPECT_TRUE(own_processes().empty());
    // A failed start must leave no record, or the next start of this folder would be answered with
    // a port nobody serves.
    EXPECT_EQ((*detect(folder))["is_server_running"], false);
}

TEST_F(Preview, ADevServerThatNeverListensIsKilledWhenTheAttemptsRunOut) {
    // A manager with its own number of attempts replaces the fixture's one in the context. It ends
    // with the test body, so nothing may use the context after that.
    DevServerManager impatient{PreviewOptions{.readiness_attempts = 40}};
    ctx_.preview = &impatient;
    const fs::path folder = dev_project("silent", "next", "node server.mjs --fixture-silent");
    const std::uint16_t preferred = free_port();
    EXPECT_EQ(start(folder, preferred).error(),
              "npm run dev não abriu a porta " + std::to_string(preferred) + " em 10 segundos");
    // npm, the shell it runs the script with and the server: none is left.
    EXPECT_TRUE(own_processes().empty());
    // The server may be killed before it has written its record, so the file is checked for first.
    if (fs::exists(folder / "dev-server.json")) {
        EXPECT_FALSE(test::alive(dev_server_record(folder)["pid"].get<int>()));
    }
}

TEST_F(Preview, ClosingTheWindowStopsThePreview) {
    const std::string secret = "0123456789abcdef0123456789abcdef";
    test::TempDir data;
    // This runs the whole application with its own preview manager, not the fixture's. Port 0 lets
    // the system choose, so the client asks the application for the real number.
    auto app = Application::start({.data_dir = data.path(),
                                   .port = 0,
                                   .secret = secret,
                                   .assets = bridge::embedded_assets(),
                                   .extra_commands = {}});
    ASSERT_TRUE(app.has_value()) << app.error();
    const fs::path folder = dev_project("vite-app", "vite", "node server.mjs");
    const std::uint16_t preferred = free_port();
    {
        // The client lives in this block alone, so its connection is closed before the window is.
        // The processes found afterwards are the ones the window's clean-up has to end.
        test::WsClient client((*app)->port(), test::valid_headers((*app)->port(), secret));
        ASSERT_TRUE(client.connected());
        const json reply = client.call("start_preview_server",
                                       {{"folder", folder.string()}, {"preferredPort", preferred}});
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["value"], preferred);
    }
    const std::vector<int> tree = own_processes();
    ASSERT_FALSE(tree.empty());
    (*app)->on_window_destroyed();
    // Checked before shutdown is called, so the result is owed to the closing of the window and
    // not to the end of the application.
    EXPECT_TRUE(all_gone_within(tree, 10s));
    EXPECT_TRUE(refused_within(preferred, 5s));
    (*app)->shutdown();
}

}  // namespace
}  // namespace tavrino::preview
