// Agents that leave processes behind in every way a stop could miss them: a double fork
// into a session of its own, a double fork that stays in the group, a child with a
// grandchild of its own in the group, all deaf to SIGTERM, SIGHUP and SIGINT. Every way
// of stopping must take them all: each stop command over the bridge of the real program,
// and the end of the program by SIGTERM and by SIGKILL. Repeated, because the leftovers
// appear only moments before the stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/bridge_client.h"
#include "support/child.h"
#include "support/files.h"
#include "support/proc.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::write_file;

const std::string kSecret = "detached-test-secret-0123456789ab";

// One leftover: ignores the polite signals and runs until killed. Its command line is
// "sh <path>/hold.sh <tag>", which is how the test counts them.
constexpr const char* kHold = "trap '' TERM HUP INT\nwhile :; do sleep 1; done\n";
// Leaves four leftovers tagged $1, in the four ways.
constexpr const char* kEscape = R"sh(hold="$(dirname "$0")/hold.sh"
( setsid sh "$hold" "$1" & )
( sh "$hold" "$1" & )
sh -c 'sh "$0" "$1" & exec sh "$0" "$1"' "$hold" "$1" &
)sh";
constexpr int kLeftoversPerAgent = 4;
// The agent CLI, for panes and tasks alike: tags its leftovers (and, through FAKE_RUN,
// everything below it) with the folder it runs in, then waits, deaf to polite signals.
constexpr const char* kAgent = R"sh(#!/bin/sh
trap '' TERM HUP INT
FAKE_RUN="$FAKE_MARK:$(basename "$(pwd)")"
export FAKE_RUN
sh "$(dirname "$0")/escape.sh" "$FAKE_RUN"
echo READY
while :; do sleep 1; done
)sh";
// "npm run dev" of a preview project: the same leftovers, then the development server.
constexpr const char* kDevScript = R"sh(FAKE_RUN="$FAKE_MARK:$(basename "$(pwd)")"
export FAKE_RUN
sh "$HOME/.local/bin/escape.sh" "$FAKE_RUN"
exec node server.mjs "$@"
)sh";
const std::string kDevServer = TAVRINO_SOURCE_DIR "/tests/fixtures/preview_dev_server.mjs";

std::string unique_mark() {
    std::random_device random;
    return "detached-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

// A home whose ~/.local/bin holds the fake agent and its helpers (the agents' search
// path looks there first), and workspace folders beside it.
struct Sandbox {
    test::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path home = root / "home";
    fs::path bin = home / ".local" / "bin";

    Sandbox() {
        write_file(bin / "hold.sh", kHold);
        write_file(bin / "escape.sh", kEscape);
        write_file(bin / "claude", kAgent);
        fs::permissions(bin / "claude", fs::perms::owner_all);
    }
    fs::path folder(const std::string& name) const {
        fs::create_directories(root / "ws" / name);
        return root / "ws" / name;
    }
    fs::path dev_project(const std::string& name) const {
        const fs::path project = folder(name);
        write_file(project / "package.json",
                   R"({"name": "app", "scripts": {"dev": "sh dev.sh"}, "devDependencies": {"vite": "*"}})");
        write_file(project / "dev.sh", kDevScript);
        fs::copy_file(kDevServer, project / "server.mjs", fs::copy_options::overwrite_existing);
        return project;
    }
};

// The leftovers tagged `tag` that are running.
int leftovers(const std::string& tag) {
    return static_cast<int>(test::running_processes([&](int pid) {
                                const auto argv = test::proc_strings(pid, "cmdline");
                                return argv.size() == 3 && argv[0] == "sh" &&
                                       argv[1].ends_with("/hold.sh") && argv[2] == tag;
                            }).size());
}

bool leftovers_reach(const std::string& tag, int count, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (leftovers(tag) != count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Waits for every process whose environment begins an entry with `prefix` to be gone;
// the ones still running after `limit`.
std::vector<int> survivors(const std::string& prefix, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<int> left = test::processes_with_env(prefix);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        left = test::processes_with_env(prefix);
    }
    return left;
}

std::string describe(const std::vector<int>& pids) {
    std::string text;
    for (int pid : pids) {
        text += "\n  " + std::to_string(pid) + ":";
        for (const std::string& arg : test::proc_strings(pid, "cmdline")) text += " " + arg;
    }
    return text;
}

// The real program in browser mode, with the sandbox's home and a mark in its
// environment that everything it starts inherits.
class Program {
public:
    Program(const Sandbox& sandbox, const std::string& mark)
        : child_({TAVRINO_BIN, "--serve"}, {{"XDG_DATA_HOME", (sandbox.root / "data").string()},
                                            {"HOME", sandbox.home.string()},
                                            {"TAVRINO_TOKEN", kSecret},
                                            {"FAKE_MARK", mark},
                                            {"npm_config_update_notifier", "false"},
                                            {"npm_config_fund", "false"}}) {
        auto line = child_.read_line();
        if (!line) return;
        const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
        client_ = std::make_unique<test::WsClient>(port, test::valid_headers(port, kSecret));
    }

    [[nodiscard]] bool ready() const { return client_ && client_->connected(); }
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
        return client_->call(cmd, args, next_id_++);
    }
    test::Child& child() { return child_; }

private:
    test::Child child_;
    std::unique_ptr<test::WsClient> client_;
    int next_id_ = 1;
};

// What a run starts in its folder.
enum class Starts { pane, task, pane_and_task, dev_server };

struct StopCase {
    const char* name;
    Starts starts;
    int runs;
    // Stops what the run started in `folder` (a pane "pane-<run>", a task "task-<run>").
    nlohmann::json (*stop)(Program& program, const fs::path& folder, int run);
    // Whether a pane in another folder is to survive it.
    bool selective;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

int expected_leftovers(Starts starts) {
    return starts == Starts::pane_and_task ? 2 * kLeftoversPerAgent : kLeftoversPerAgent;
}

// Starts what the case asks for in `folder`; the reply that failed, if one did.
std::optional<nlohmann::json> start(Program& program, const Sandbox& sandbox, Starts starts,
                                    const fs::path& folder, int run) {
    const std::string run_text = std::to_string(run);
    std::vector<nlohmann::json> replies;
    if (starts == Starts::pane || starts == Starts::pane_and_task) {
        replies.push_back(program.call("spawn_agent", {{"folder", folder.string()}, {"id", "pane-" + run_text}}));
    }
    if (starts == Starts::task || starts == Starts::pane_and_task) {
        const std::string id = "task-" + run_text;
        replies.push_back(program.call("save_agent", {{"id", id}, {"role", "dev"}, {"folder", folder.string()}}));
        replies.push_back(program.call("spawn_task", {{"folder", folder.string()},
                                                      {"prompt", "do it"},
                                                      {"effort", "high"},
                                                      {"model", ""},
                                                      {"taskId", id}}));
    }
    if (starts == Starts::dev_server) {
        (void)sandbox.dev_project(folder.filename().string());
        replies.push_back(program.call("start_preview_server", {{"folder", folder.string()}}));
    }
    for (const nlohmann::json& reply : replies) {
        if (reply.value("ok", false) != true) return reply;
    }
    return std::nullopt;
}

class StopCommands : public testing::TestWithParam<StopCase> {
protected:
    void TearDown() override {
        // Whatever a failing run left behind must not outlive the test.
        for (int pid : test::processes_with_env("FAKE_MARK=" + mark_)) ::kill(pid, SIGKILL);
    }
    std::string mark_ = unique_mark();
};

TEST_P(StopCommands, LeaveNothingOfWhatTheyStopBehind) {
    const StopCase& c = GetParam();
    Sandbox sandbox;
    Program program(sandbox, mark_);
    ASSERT_TRUE(program.ready()) << program.child().stderr_text();

    const std::string bystander_tag = mark_ + ":bystander";
    if (c.selective) {
        const fs::path folder = sandbox.folder("bystander");
        ASSERT_EQ(program.call("spawn_agent", {{"folder", folder.string()}, {"id", "bystander"}})["ok"], true);
        ASSERT_TRUE(leftovers_reach(bystander_tag, kLeftoversPerAgent));
    }
    for (int run = 0; run < c.runs; ++run) {
        const fs::path folder = sandbox.folder("run-" + std::to_string(run));
        const std::string tag = mark_ + ":" + folder.filename().string();
        auto failed = start(program, sandbox, c.starts, folder, run);
        ASSERT_FALSE(failed.has_value()) << failed->dump();
        ASSERT_TRUE(leftovers_reach(tag, expected_leftovers(c.starts))) << "run " << run << ": " << leftovers(tag);

        const nlohmann::json reply = c.stop(program, folder, run);
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        const std::vector<int> left = survivors("FAKE_RUN=" + tag);
        ASSERT_TRUE(left.empty()) << "run " << run << ", " << left.size() << " survived:" << describe(left);
    }
    if (c.selective) {
        EXPECT_EQ(leftovers(bystander_tag), kLeftoversPerAgent) << "a stop took what was not its own";
    }
}

const StopCase kStopCases[] = {
    {"kill_agent", Starts::pane, 8,
     [](Program& p, const fs::path&, int run) { return p.call("kill_agent", {{"id", "pane-" + std::to_string(run)}}); },
     true},
    {"kill_task", Starts::task, 8,
     [](Program& p, const fs::path&, int run) { return p.call("kill_task", {{"id", "task-" + std::to_string(run)}}); },
     true},
    {"kill_all_agents", Starts::pane_and_task, 6,
     [](Program& p, const fs::path&, int) { return p.call("kill_all_agents", nlohmann::json::object()); }, false},
    {"kill_folder_processes", Starts::pane_and_task, 6,
     [](Program& p, const fs::path& folder, int) {
         return p.call("kill_folder_processes", {{"folder", folder.string()}});
     },
     true},
    {"stop_preview_server", Starts::dev_server, 3,
     [](Program& p, const fs::path& folder, int) {
         return p.call("stop_preview_server", {{"folder", folder.string()}});
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Each, StopCommands, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of the program, politely or not: nothing it started survives, whatever group
// or session it moved to and however recently it did.
class ProgramEnd : public testing::TestWithParam<int> {
protected:
    void TearDown() override {
        for (int pid : test::processes_with_env("FAKE_MARK=" + base_)) ::kill(pid, SIGKILL);
    }
    std::string base_ = unique_mark();
};

TEST_P(ProgramEnd, LeavesNothingItStartedBehind) {
    const int signal_number = GetParam();
    constexpr int kRuns = 10;
    for (int run = 0; run < kRuns; ++run) {
        Sandbox sandbox;
        const std::string mark = base_ + "-" + std::to_string(run);
        Program program(sandbox, mark);
        ASSERT_TRUE(program.ready()) << program.child().stderr_text();
        // A pane and a task every time; a preview server now and then (npm is slow).
        const fs::path agents = sandbox.folder("agents");
        auto failed = start(program, sandbox, Starts::pane_and_task, agents, run);
        ASSERT_FALSE(failed.has_value()) << failed->dump();
        if (run % 5 == 0) {
            failed = start(program, sandbox, Starts::dev_server, sandbox.folder("preview"), run);
            ASSERT_FALSE(failed.has_value()) << failed->dump();
            ASSERT_TRUE(leftovers_reach(mark + ":preview", kLeftoversPerAgent));
        }
        ASSERT_TRUE(leftovers_reach(mark + ":agents", expected_leftovers(Starts::pane_and_task))) << "run " << run;

        program.child().signal(signal_number);
        const auto status = program.child().wait();
        ASSERT_TRUE(status.has_value());
        if (signal_number == SIGTERM) {
            EXPECT_EQ(*status, 0);
        }
        const std::vector<int> left = survivors("FAKE_MARK=" + mark);
        ASSERT_TRUE(left.empty()) << "run " << run << ", " << left.size() << " survived:" << describe(left);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd, testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sigkill"; });

}  // namespace
}  // namespace tavrino
