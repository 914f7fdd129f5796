// Interactive panes over the real bridge, with a stand-in agent CLI in a real
// pseudo-terminal; and the guarantee that nothing a pane started outlives it or the
// application.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "bridge/assets.h"
#include "runtime/app.h"
#include "support/bridge_client.h"
#include "support/child.h"
#include "support/fakes.h"
#include "support/proc.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {
using test::alive;
using test::gone_within;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WsClient;

const std::string kSecret = "pty-test-secret-0123456789abcdef";



// A home whose ~/.local/bin/claude is the stand-in: the search path of agents puts that
// folder first.
struct FakeHome {
    test::TempDir dir;
    FakeHome() { test::install_agent_fake(dir.path(), "claude-pane", "claude"); }
};

// Reads frames until the pane's accumulated output contains `text`.
struct PaneReader {
    WsClient& client;
    std::map<std::string, std::string> output;
    std::map<std::string, int> exits;
    std::size_t largest_chunk = 0;

    bool until(const std::string& id, const std::string& text, std::chrono::seconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output[id].find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            auto frame = client.receive(1s);
            if (frame) take(*frame);
        }
        return true;
    }
    bool until_exit(const std::string& id, std::chrono::seconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (exits[id] == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            auto frame = client.receive(1s);
            if (frame) take(*frame);
        }
        return true;
    }
    void take(const nlohmann::json& frame) {
        if (!frame.contains("event")) return;
        if (frame["event"] == "pty-output") {
            const std::string data = frame["payload"]["data"].get<std::string>();
            largest_chunk = std::max(largest_chunk, data.size());
            output[frame["payload"]["id"].get<std::string>()] += data;
        } else if (frame["event"] == "pty-exit") {
            ++exits[frame["payload"].get<std::string>()];
        }
    }
    std::vector<int> descendants(const std::string& id) {
        std::vector<int> pids;
        static const std::regex pattern(R"(DESCENDANT (\d+))");
        const std::string& text = output[id];
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
            pids.push_back(std::stoi((*it)[1]));
        }
        return pids;
    }
};

class Panes : public testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", home_.dir.path().string());
        env_.set("FAKE_PANE_LINES", std::nullopt);
        env_.set("FAKE_PANE_DESCENDANTS", std::nullopt);
        ws_ = fs::canonical(data_.path());
        fs::create_directories(ws_ / "ws" / "sub");
        fs::create_directories(ws_ / "ws-sibling");
        auto app = Application::start({.data_dir = data_.path() / "data",
                                       .port = 0,
                                       .secret = kSecret,
                                       .assets = bridge::embedded_assets(),
                                       .extra_commands = {},
                                       .page_grace = 300ms});
        ASSERT_TRUE(app.has_value()) << app.error();
        app_ = std::move(*app);
        client_ = std::make_unique<WsClient>(app_->port(), test::valid_headers(app_->port(), kSecret));
        ASSERT_TRUE(client_->connected());
        reader_ = std::make_unique<PaneReader>(PaneReader{*client_, {}, {}, 0});
    }
    void TearDown() override {
        reader_.reset();
        client_.reset();
        app_.reset();
    }

    nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
        const int id = next_id_++;
        client_->send({{"id", id}, {"cmd", cmd}, {"args", args}});
        while (auto frame = client_->receive(10s)) {
            if (frame->contains("id") && (*frame)["id"] == id) return *frame;
            reader_->take(*frame);
        }
        return {{"ok", false}, {"error", "no reply"}};
    }
    std::string spawn(const fs::path& folder, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json args = extra;
        args["folder"] = folder.string();
        auto reply = call("spawn_agent", args);
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        const std::string id = reply.value("value", "");
        EXPECT_TRUE(reader_->until(id, "READY")) << reader_->output[id];
        return id;
    }

    FakeHome home_;
    test::TempDir data_;
    fs::path ws_;
    test::ScopedEnv env_;  // put back after the application is gone
    std::unique_ptr<Application> app_;
    std::unique_ptr<WsClient> client_;
    std::unique_ptr<PaneReader> reader_;
    int next_id_ = 1;
};

TEST_F(Panes, IdsArgumentsAndEnvironment) {
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string generated = spawn(ws_ / "ws");
    EXPECT_TRUE(std::regex_match(generated, uuid)) << generated;
    const std::string blank = spawn(ws_ / "ws", {{"id", "   "}});
    EXPECT_TRUE(std::regex_match(blank, uuid)) << blank;
    EXPECT_NE(blank, generated);
    const std::string given = spawn(ws_ / "ws", {{"id", " pane 1 "}, {"effort", "xhigh"}});
    EXPECT_EQ(given, " pane 1 ");
    const std::string& out = reader_->output[given];
    EXPECT_NE(out.find("ARGS: [--permission-mode]"), std::string::npos) << out;
    EXPECT_NE(out.find("[--effort] [xhigh]"), std::string::npos) << out;
    EXPECT_NE(out.find("TERM=xterm-256color CHILD_SESSION=unset"), std::string::npos) << out;
    EXPECT_NE(out.find("SIZE 24 80"), std::string::npos) << out;
    EXPECT_EQ(call("spawn_agent", {{"folder", "/etc"}})["error"],
              "Acesso negado: diretório de sistema protegido '/etc'");
}

TEST_F(Panes, OutputComesInOrderInChunksOfAtMost4096Bytes) {
    env_.set("FAKE_PANE_LINES", "4000");
    const std::string id = spawn(ws_ / "ws");
    ASSERT_TRUE(reader_->until(id, "LINES DONE"));
    std::string expected;
    for (int i = 1; i <= 4000; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_NE(reader_->output[id].find(expected), std::string::npos);
    EXPECT_LE(reader_->largest_chunk, 4096u);
    EXPECT_GT(reader_->output[id].size(), 4096u * 4);
}

TEST_F(Panes, InputResizeInterruptAndTheEnd) {
    const std::string id = spawn(ws_ / "ws");
    ASSERT_EQ(call("write_to_agent", {{"id", id}, {"input", "olá\n"}})["ok"], true);
    EXPECT_TRUE(reader_->until(id, "ECHO olá"));

    ASSERT_EQ(call("resize_agent", {{"id", id}, {"rows", 0}, {"cols", 0}})["ok"], true);
    call("write_to_agent", {{"id", id}, {"input", "size\n"}});
    EXPECT_TRUE(reader_->until(id, "SIZE 24 80\r\n"));
    ASSERT_EQ(call("resize_agent", {{"id", id}, {"rows", 40}, {"cols", 120}})["ok"], true);
    call("write_to_agent", {{"id", id}, {"input", "size\n"}});
    EXPECT_TRUE(reader_->until(id, "SIZE 40 120"));

    ASSERT_EQ(call("write_to_agent", {{"id", id}, {"input", "\x03"}})["ok"], true);
    EXPECT_TRUE(reader_->until(id, "INTERRUPTED"));
    call("write_to_agent", {{"id", id}, {"input", "still here\n"}});
    EXPECT_TRUE(reader_->until(id, "ECHO still here"));

    EXPECT_EQ(call("pause_pane", {{"id", id}})["ok"], true);
    EXPECT_EQ(call("resume_pane", {{"id", id}})["ok"], true);

    call("write_to_agent", {{"id", id}, {"input", "quit\n"}});
    ASSERT_TRUE(reader_->until_exit(id));
    // Exactly one exit, and the pane is gone.
    call("kill_all_agents", nlohmann::json::object());
    EXPECT_EQ(reader_->exits[id], 1);
    for (const char* cmd : {"write_to_agent", "resize_agent", "kill_agent"}) {
        EXPECT_EQ(call(cmd, {{"id", id}, {"input", "x"}, {"rows", 1}, {"cols", 1}})["error"], "Agent not found")
            << cmd;
    }
    EXPECT_EQ(call("pause_pane", {{"id", id}})["error"], "Pane ou tarefa '" + id + "' não encontrada ou inativa");
    EXPECT_EQ(call("kill_task", {{"id", "task-x"}})["error"], "Task not found");
}

TEST_F(Panes, KillAgentLeavesNothingBehindAndTheReaderStillSaysGoodbye) {
    env_.set("FAKE_PANE_DESCENDANTS", "1");
    const std::string id = spawn(ws_ / "ws");
    const std::vector<int> pids = reader_->descendants(id);
    ASSERT_EQ(pids.size(), 2u) << reader_->output[id];
    ASSERT_EQ(call("kill_agent", {{"id", id}})["ok"], true);
    for (int pid : pids) EXPECT_TRUE(gone_within(pid, 2s)) << pid;
    EXPECT_TRUE(reader_->until_exit(id));
    EXPECT_EQ(reader_->exits[id], 1);
}

TEST_F(Panes, KillFolderProcessesStopsTheFolderAndBelowButNotASiblingPrefix) {
    EXPECT_EQ(call("kill_folder_processes", {{"folder", "/"}})["error"],
              "Caminho raiz não permitido para encerrar processos");
    env_.set("FAKE_PANE_DESCENDANTS", "1");
    const std::string in_ws = spawn(ws_ / "ws");
    const std::string in_sub = spawn(ws_ / "ws" / "sub");
    const std::string sibling = spawn(ws_ / "ws-sibling");
    std::vector<int> stopped = reader_->descendants(in_ws);
    for (int pid : reader_->descendants(in_sub)) stopped.push_back(pid);
    const std::vector<int> kept = reader_->descendants(sibling);
    ASSERT_EQ(call("kill_folder_processes", {{"folder", (ws_ / "ws").string() + "/"}})["ok"], true);
    for (int pid : stopped) EXPECT_TRUE(gone_within(pid, 2s)) << pid;
    for (int pid : kept) EXPECT_TRUE(alive(pid)) << pid;
    call("write_to_agent", {{"id", sibling}, {"input", "ping\n"}});
    EXPECT_TRUE(reader_->until(sibling, "ECHO ping"));
    EXPECT_EQ(call("write_to_agent", {{"id", in_sub}, {"input", "x\n"}})["error"], "Agent not found");

    ASSERT_EQ(call("kill_all_agents", nlohmann::json::object())["ok"], true);
    for (int pid : kept) EXPECT_TRUE(gone_within(pid, 2s)) << pid;
}

// A page that is reloaded or closed takes its panes along; one that reconnects in time
// keeps them, and other pages' panes and panes started without a page are not touched.
TEST_F(Panes, APageThatGoesAwayTakesItsPanesAlong) {
    env_.set("FAKE_PANE_DESCENDANTS", "1");
    const auto headers = test::valid_headers(app_->port(), kSecret);
    auto open_page = [&](const std::string& page) {
        auto client = std::make_unique<WsClient>(app_->port(), headers, "/bridge?page=" + page);
        EXPECT_TRUE(client->connected());
        return client;
    };
    // Started by `client`; its output is read on the fixture's connection, which every
    // event reaches too.
    auto spawn_on = [&](WsClient& client, const std::string& id, nlohmann::json args) {
        args["folder"] = (ws_ / "ws").string();
        args["id"] = id;
        EXPECT_EQ(client.call("spawn_agent", args)["value"], id);
        EXPECT_TRUE(reader_->until(id, "READY")) << reader_->output[id];
        return reader_->descendants(id);
    };

    auto page_a = open_page("page-aaaa-0001");
    auto page_b = open_page("page-bbbb-0002");
    // Started at the size the page measured, not at 24x80.
    const std::vector<int> a1 = spawn_on(*page_a, "a1", {{"rows", 30}, {"cols", 100}});
    EXPECT_NE(reader_->output["a1"].find("SIZE 30 100"), std::string::npos) << reader_->output["a1"];
    const std::vector<int> b1 = spawn_on(*page_b, "b1", nlohmann::json::object());
    // An id that is no page id makes the connection no page's: what it starts stays.
    const std::vector<int> c1 = spawn_on(*open_page("short"), "c1", nlohmann::json::object());
    const std::vector<int> d1 = spawn_on(*open_page("page%2Fwith%2Fslashes"), "d1", nlohmann::json::object());
    const std::string unowned = spawn(ws_ / "ws", {{"id", "n1"}});
    const std::vector<int> n1 = reader_->descendants(unowned);
    ASSERT_EQ(a1.size(), 2u);

    // A dropped connection that comes back within the grace keeps the page's panes.
    page_a.reset();
    page_a = open_page("page-aaaa-0001");
    std::this_thread::sleep_for(700ms);
    for (int pid : a1) EXPECT_TRUE(alive(pid)) << pid;

    // Gone for good: the pane and everything it started end, and the pane says so.
    page_a.reset();
    for (int pid : a1) EXPECT_TRUE(gone_within(pid, 3s)) << pid;
    EXPECT_TRUE(reader_->until_exit("a1"));
    for (int pid : b1) EXPECT_TRUE(alive(pid)) << pid;
    for (int pid : n1) EXPECT_TRUE(alive(pid)) << pid;
    call("write_to_agent", {{"id", "b1"}, {"input", "ping\n"}});
    EXPECT_TRUE(reader_->until("b1", "ECHO ping"));

    // A page away longer than its grace may start panes again once it is back.
    page_a = open_page("page-aaaa-0001");
    const std::vector<int> a2 = spawn_on(*page_a, "a2", nlohmann::json::object());
    page_b.reset();
    for (int pid : b1) EXPECT_TRUE(gone_within(pid, 3s)) << pid;
    for (int pid : a2) EXPECT_TRUE(alive(pid)) << pid;
    for (const auto* kept : {&n1, &c1, &d1}) {
        for (int pid : *kept) EXPECT_TRUE(alive(pid)) << pid;
    }
}

// The real program, stopped politely and then brutally: no pane process survives either.
class ApplicationEnd : public testing::TestWithParam<int> {};

TEST_P(ApplicationEnd, LeavesNoPaneProcessBehind) {
    FakeHome home;
    test::TempDir data;
    const fs::path ws = fs::canonical(data.path());
    test::Child app({TAVRINO_BIN, "--serve"}, {{"XDG_DATA_HOME", (ws / "data").string()},
                                                {"HOME", home.dir.path().string()},
                                                {"TAVRINO_TOKEN", kSecret},
                                                {"FAKE_PANE_DESCENDANTS", "1"}});
    auto line = app.read_line();
    ASSERT_TRUE(line.has_value());
    const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    WsClient client(port, test::valid_headers(port, kSecret));
    ASSERT_TRUE(client.connected());
    PaneReader reader{client, {}, {}, 0};
    client.send({{"id", 1}, {"cmd", "spawn_agent"}, {"args", {{"folder", ws.string()}, {"id", "p"}}}});
    ASSERT_TRUE(reader.until("p", "READY"));
    std::vector<int> pids = reader.descendants("p");
    ASSERT_EQ(pids.size(), 2u);
    // The pane's own process too: it is the parent of the first descendant.
    std::ifstream stat("/proc/" + std::to_string(pids[0]) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    int pane = 0;
    rest >> state >> pane;
    pids.push_back(pane);
    // Give the watcher a moment to have seen the pane's descendants.
    std::this_thread::sleep_for(400ms);

    app.signal(GetParam());
    auto status = app.wait();
    ASSERT_TRUE(status.has_value());
    if (GetParam() == SIGTERM) {
        EXPECT_EQ(*status, 0);
    }
    for (int pid : pids) EXPECT_TRUE(gone_within(pid, 3s)) << "pid " << pid << " survived";
}

INSTANTIATE_TEST_SUITE_P(Signals, ApplicationEnd, testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sigkill"; });

}  // namespace
}  // namespace tavrino
