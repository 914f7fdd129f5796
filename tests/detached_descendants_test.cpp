// Agents that leave processes behind in every way a stop could miss them: a double fork
// into a session of its own, a double fork that stays in the group, a child with a
// grandchild of its own in the group, all deaf to SIGTERM, SIGHUP and SIGINT. Every way
// of stopping must take them all: each stop command over the bridge of the real program,
// and the end of the program by SIGTERM and by SIGKILL. Repeated, because the leftovers
// appear only moments before the stop. Each case runs with the program as started (with
// a cgroup per child where the system lets it have them) and again in a cgroup nobody
// delegated to it, where it has to tell its processes apart without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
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
// Leaves five leftovers tagged $1: a double fork into a session of its own; a double fork
// that stays in the group, once with the environment and once without any (nothing but
// its group tells where it came from); a child and its own child in the group.
constexpr const char* kEscape = R"sh(hold="$(dirname "$0")/hold.sh"
( setsid sh "$hold" "$1" & )
( sh "$hold" "$1" & )
( env -i sh "$hold" "$1" & )
sh -c 'sh "$0" "$1" & exec sh "$0" "$1"' "$hold" "$1" &
)sh";
constexpr int kLeftoversPerAgent = 5;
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
// The desktop's link opener: starts a stand-in for the user's browser (tagged
// $FAKE_BROWSER, without the test's mark) and leaves it running, as openers do.
constexpr const char* kOpener = R"sh(#!/bin/sh
env -u FAKE_MARK sh "$(dirname "$0")/hold.sh" "$FAKE_BROWSER" &
)sh";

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

int parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

std::string describe(const std::vector<int>& pids) {
    std::string text;
    for (int pid : pids) {
        text += "\n  " + std::to_string(pid) + ":";
        for (const std::string& arg : test::proc_strings(pid, "cmdline")) text += " " + arg;
    }
    return text;
}

// Where the program runs, as far as cgroups go.
enum class Cgroup {
    as_started,  // the test's own: the program gives each child a cgroup where it may
    // one made for the test below its own and not delegated: the program must do without
    without_cgroup,
};
std::string cgroup_name(Cgroup cgroup) { return cgroup == Cgroup::as_started ? "as_started" : "without_cgroup"; }

// The test's own cgroup (v2) as a directory; empty when it cannot be found.
std::string own_cgroup_dir() {
    std::string relative;
    std::ifstream cgroups("/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);) {
        if (line.starts_with("0::")) relative = line.substr(3);
    }
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const auto dash = line.find(" - cgroup2 ");
        if (relative.empty() || dash == std::string::npos) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, mount_point;
        if (fields >> id >> parent >> device >> root >> mount_point && root == "/") {
            return relative == "/" ? mount_point : mount_point + relative;
        }
    }
    return {};
}

// A cgroup below the test's own that nobody delegated, for a program that must do without
// cgroups; its path is empty where the test cannot make one (then the program has none to
// use anyway). Whatever is still in it goes with it.
class UndelegatedCgroup {
public:
    UndelegatedCgroup() {
        const std::string base = own_cgroup_dir();
        if (base.empty()) return;
        const std::string dir = base + "/" + unique_mark();
        if (::mkdir(dir.c_str(), 0755) == 0) path_ = dir;
    }
    ~UndelegatedCgroup() {
        if (path_.empty()) return;
        test::write_file(path_ + "/cgroup.kill", "1");
        for (int i = 0; i < 500 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
    UndelegatedCgroup(const UndelegatedCgroup&) = delete;
    UndelegatedCgroup& operator=(const UndelegatedCgroup&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> program_argv(const std::string& cgroup) {
    if (cgroup.empty()) return {TAVRINO_BIN, "--serve"};
    // Moves itself into the cgroup, then becomes the program (same process id).
    return {"/bin/sh", "-c", "echo $$ > \"$1/cgroup.procs\" && exec \"$0\" --serve", TAVRINO_BIN, cgroup};
}

// The real program in browser mode, with the sandbox's home and a mark in its
// environment that everything it starts inherits; in `cgroup` when one is given.
class Program {
public:
    Program(const Sandbox& sandbox, const std::string& mark, const std::string& cgroup = {},
            std::map<std::string, std::string> env = {})
        : child_(program_argv(cgroup), with_defaults(sandbox, mark, std::move(env))) {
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
    static std::map<std::string, std::string> with_defaults(const Sandbox& sandbox, const std::string& mark,
                                                            std::map<std::string, std::string> env) {
        env.merge(std::map<std::string, std::string>{{"XDG_DATA_HOME", (sandbox.root / "data").string()},
                                                     {"HOME", sandbox.home.string()},
                                                     {"TAVRINO_TOKEN", kSecret},
                                                     {"FAKE_MARK", mark},
                                                     {"npm_config_update_notifier", "false"},
                                                     {"npm_config_fund", "false"}});
        return env;
    }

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
void PrintTo(Cgroup cgroup, std::ostream* out) { *out << cgroup_name(cgroup); }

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

class StopCommands : public testing::TestWithParam<std::tuple<StopCase, Cgroup>> {
protected:
    void TearDown() override {
        // Whatever a failing run left behind must not outlive the test; the program's
        // guard, still cleaning up after the program, is given the time to finish.
        for (int pid : survivors("FAKE_MARK=" + mark_)) ::kill(pid, SIGKILL);
    }
    std::string mark_ = unique_mark();
};

TEST_P(StopCommands, LeaveNothingOfWhatTheyStopBehind) {
    const auto& [c, where] = GetParam();
    UndelegatedCgroup cgroup;
    if (where == Cgroup::without_cgroup && cgroup.path().empty()) {
        GTEST_SKIP() << "no cgroup can be made here: the program has none to use as started";
    }
    Sandbox sandbox;
    Program program(sandbox, mark_, where == Cgroup::without_cgroup ? cgroup.path() : std::string());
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
        ASSERT_EQ(leftovers(tag), 0) << "run " << run;
    }
    if (c.selective) {
        EXPECT_EQ(leftovers(bystander_tag), kLeftoversPerAgent) << "a stop took what was not its own";
    }
}

const StopCase kStopCases[] = {
    {"kill_agent", Starts::pane, 5,
     [](Program& p, const fs::path&, int run) { return p.call("kill_agent", {{"id", "pane-" + std::to_string(run)}}); },
     true},
    {"kill_task", Starts::task, 5,
     [](Program& p, const fs::path&, int run) { return p.call("kill_task", {{"id", "task-" + std::to_string(run)}}); },
     true},
    {"kill_all_agents", Starts::pane_and_task, 3,
     [](Program& p, const fs::path&, int) { return p.call("kill_all_agents", nlohmann::json::object()); }, false},
    {"kill_folder_processes", Starts::pane_and_task, 3,
     [](Program& p, const fs::path& folder, int) {
         return p.call("kill_folder_processes", {{"folder", folder.string()}});
     },
     true},
    {"stop_preview_server", Starts::dev_server, 2,
     [](Program& p, const fs::path& folder, int) {
         return p.call("stop_preview_server", {{"folder", folder.string()}});
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Each, StopCommands,
                         testing::Combine(testing::ValuesIn(kStopCases),
                                          testing::Values(Cgroup::as_started, Cgroup::without_cgroup)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    cgroup_name(std::get<1>(info.param));
                         });

// The end of the program, politely or not: nothing it started survives, whatever group
// or session it moved to and however recently it did.
class ProgramEnd : public testing::TestWithParam<std::tuple<int, Cgroup>> {
protected:
    void TearDown() override {
        for (int pid : survivors("FAKE_MARK=" + base_)) ::kill(pid, SIGKILL);
    }
    std::string base_ = unique_mark();
};

TEST_P(ProgramEnd, LeavesNothingItStartedBehind) {
    const auto& [signal_number, where] = GetParam();
    // The guard's race with agents that fork at the last moment wants more tries.
    const int runs = signal_number == SIGKILL ? 6 : 4;
    for (int run = 0; run < runs; ++run) {
        UndelegatedCgroup cgroup;
        if (where == Cgroup::without_cgroup && cgroup.path().empty()) {
            GTEST_SKIP() << "no cgroup can be made here: the program has none to use as started";
        }
        Sandbox sandbox;
        const std::string mark = base_ + "-" + std::to_string(run);
        Program program(sandbox, mark, where == Cgroup::without_cgroup ? cgroup.path() : std::string());
        ASSERT_TRUE(program.ready()) << program.child().stderr_text();
        // A pane and a task every time; a preview server now and then (npm is slow).
        const fs::path agents = sandbox.folder("agents");
        auto failed = start(program, sandbox, Starts::pane_and_task, agents, run);
        ASSERT_FALSE(failed.has_value()) << failed->dump();
        if (run % 4 == 0) {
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
        EXPECT_EQ(leftovers(mark + ":agents") + leftovers(mark + ":preview"), 0) << "run " << run;
    }
}

// What the desktop's link opener starts is the user's, not part of anything the program
// started: it stays when the program ends, politely or not.
TEST_P(ProgramEnd, SparesWhatTheLinkOpenerStarted) {
    const auto& [signal_number, where] = GetParam();
    UndelegatedCgroup cgroup;
    if (where == Cgroup::without_cgroup && cgroup.path().empty()) {
        GTEST_SKIP() << "no cgroup can be made here: the program has none to use as started";
    }
    Sandbox sandbox;
    write_file(sandbox.bin / "xdg-open", kOpener);
    fs::permissions(sandbox.bin / "xdg-open", fs::perms::owner_all);
    const std::string browser_tag = base_ + ":browser";
    const char* path = std::getenv("PATH");
    Program program(sandbox, base_, where == Cgroup::without_cgroup ? cgroup.path() : std::string(),
                    {{"PATH", sandbox.bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                     {"FAKE_BROWSER", browser_tag}});
    ASSERT_TRUE(program.ready()) << program.child().stderr_text();
    const int app = program.child().pid();
    // The guard: the program's child that runs the program's own executable.
    const std::vector<int> guard = test::running_processes([&](int pid) {
        std::error_code ec;
        return parent_of(pid) == app && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) ==
                                            fs::read_symlink("/proc/" + std::to_string(app) + "/exe", ec);
    });
    ASSERT_EQ(guard.size(), 1u);

    const nlohmann::json reply = program.call("open_external", {{"url", "https://example.com/"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_TRUE(leftovers_reach(browser_tag, 1));
    program.child().signal(signal_number);
    ASSERT_TRUE(program.child().wait().has_value());
    for (int pid : guard) EXPECT_TRUE(test::gone_within(pid, 5s)) << "the guard did not finish";
    EXPECT_EQ(leftovers(browser_tag), 1) << "the user's browser went with the program";
    for (int pid : test::running_processes([&](int pid) {
             const auto argv = test::proc_strings(pid, "cmdline");
             return argv.size() == 3 && argv[2] == browser_tag;
         })) {
        ::kill(pid, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd,
                         testing::Combine(testing::Values(SIGTERM, SIGKILL),
                                          testing::Values(Cgroup::as_started, Cgroup::without_cgroup)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == SIGTERM ? "sigterm" : "sigkill") +
                                    "_" + cgroup_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tavrino
