// The desktop mode on a real X server (Xvfb, started here when no DISPLAY is set): the
// window is found by its title with its size and minimum size, shows the interface, keeps
// the secret out of every command line and environment, opens native dialogs for the page,
// hides and comes back with the tray's toggle, and closing it ends the program and every
// process it started.
//
// Tools (Debian packages): Xvfb (xvfb), xdotool (xdotool), xprop (x11-utils),
// xwd (x11-apps), convert (imagemagick).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/bridge_client.h"
#include "support/child.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/raw_http.h"
#include "support/proc.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::TempDir;


struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run_tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    Child child(argv, env);
    ToolRun run;
    while (auto line = child.read_line(10s)) run.out += *line + "\n";
    run.status = child.wait(10s).value_or(-1);
    return run;
}

std::vector<int> descendants_of(int root) {
    std::map<int, std::vector<int>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int parent;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    std::vector<int> out;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        for (int child : children[pid]) {
            out.push_back(child);
            todo.push_back(child);
        }
    }
    return out;
}


std::string random_secret() {
    std::random_device device;
    std::string out;
    for (int i = 0; i < 64; ++i) out.push_back("0123456789abcdef"[device() % 16]);
    return out;
}

// What a window manager does when the user clicks the close button.
bool ask_window_to_close(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xprop", "xwd"}) {
            tools_[tool] = test::find_tool(tool);
            ASSERT_FALSE(tools_[tool].empty()) << tool << " is missing (Debian: xdotool, x11-utils, x11-apps)";
        }
        tools_["convert"] = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : test::find_tool("convert");
        ASSERT_FALSE(tools_["convert"].empty()) << "convert is missing (Debian: imagemagick)";

        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0') {
            display_ = display;
        } else {
            const std::string xvfb = test::find_tool("Xvfb");
            ASSERT_FALSE(xvfb.empty()) << "Xvfb is missing (Debian: xvfb)";
            // -displayfd picks a free display number and prints it.
            xvfb_ = std::make_unique<Child>(
                std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                std::map<std::string, std::string>{});
            auto number = xvfb_->read_line(20s);
            ASSERT_TRUE(number.has_value()) << "Xvfb did not start: " << xvfb_->stderr_text();
            display_ = ":" + *number;
        }
        tool_env_ = {{"DISPLAY", display_}};
    }

    void TearDown() override {
        if (xvfb_) {
            xvfb_->signal(SIGTERM);
            (void)xvfb_->wait(10s);
        }
    }

    ToolRun tool(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), tools_.at(name));
        return run_tool(args, tool_env_);
    }

    // Visible windows whose title is exactly `title`.
    std::vector<unsigned long> visible_windows(const std::string& title) {
        auto found = tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
        std::vector<unsigned long> ids;
        std::istringstream lines(found.out);
        for (unsigned long id; lines >> id;) ids.push_back(id);
        return ids;
    }

    std::optional<unsigned long> wait_for_window(const std::string& title, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto ids = visible_windows(title);
            if (ids.size() == 1) return ids[0];
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }

    // Mean grey level and the share of bright pixels (text) of a window's picture.
    std::pair<double, double> screenshot(unsigned long window, const fs::path& png) {
        const fs::path xwd = png.parent_path() / "window.xwd";
        tool("xwd", {"-silent", "-id", std::to_string(window), "-out", xwd.string()});
        tool("convert", {xwd.string(), png.string()});
        auto mean = tool("convert", {png.string(), "-colorspace", "Gray", "-format", "%[fx:mean]\n", "info:"});
        auto bright = tool("convert", {png.string(), "-colorspace", "Gray", "-threshold", "60%", "-format",
                                       "%[fx:mean]\n", "info:"});
        try {
            return {std::stod(mean.out), std::stod(bright.out)};
        } catch (const std::exception&) {
            return {-1, -1};
        }
    }

    std::map<std::string, std::string> tools_;
    std::map<std::string, std::string> tool_env_;
    std::string display_;
    std::unique_ptr<Child> xvfb_;
};

TEST_F(DesktopWindow, ShowsTheInterfaceTogglesAndClosesWithoutLeftovers) {
    TempDir tmp;
    const fs::path runtime = tmp.path() / "run";
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    // An agent pane runs when the window closes: the fake agent CLI leaves two sleeping
    // descendants, one in a session of its own.
    test::install_agent_fake(tmp.path(), "claude-pane", "claude");
    fs::create_directories(tmp.path() / "ws");
    const std::string secret = random_secret();
    const std::uint16_t port = test::free_port();
    Child app({TAVRINO_BIN, "--port", std::to_string(port)},
              {{"DISPLAY", display_},
               {"WAYLAND_DISPLAY", ""},
               {"XDG_DATA_HOME", (tmp.path() / "data").string()},
               {"XDG_RUNTIME_DIR", runtime.string()},
               {"HOME", tmp.path().string()},
               {"TAVRINO_TOKEN", secret},
               {"DBUS_SESSION_BUS_ADDRESS", ""},
               {"NO_AT_BRIDGE", "1"},
               {"FAKE_PANE_DESCENDANTS", "1"},
               // GTK and the web engine keep caches for the life of the process on purpose.
               {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});

    // ---- The window: title, size, minimum size, owner --------------------------------------
    auto window = wait_for_window("Tavrino ADE", 90s);
    ASSERT_TRUE(window.has_value()) << "no window titled \"Tavrino ADE\"; stderr: " << app.stderr_text();
    const std::string id = std::to_string(*window);
    auto geometry = tool("xdotool", {"getwindowgeometry", "--shell", id});
    EXPECT_NE(geometry.out.find("WIDTH=1150\n"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("HEIGHT=760\n"), std::string::npos) << geometry.out;
    auto hints = tool("xprop", {"-id", id, "WM_NORMAL_HINTS", "_NET_WM_PID"});
    EXPECT_NE(hints.out.find("minimum size: 800 by 550"), std::string::npos) << hints.out;
    EXPECT_NE(hints.out.find("_NET_WM_PID(CARDINAL) = " + std::to_string(app.pid())), std::string::npos)
        << hints.out;

    // ---- The page is the interface, served to the window alone --------------------------
    {
        test::WsClient client(port, test::valid_headers(port, secret));
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.call("plugin:app|mode", nlohmann::json::object())["value"], "desktop");
    }
    const fs::path shot = fs::path(TAVRINO_TEST_ARTIFACTS) / "desktop-window.png";
    std::pair<double, double> picture{-1, -1};
    // Dark page with light text: the interface, not a blank view or a plain-text error page.
    const bool painted = wait_until(
        [&] {
            picture = screenshot(*window, shot);
            return picture.first > 0 && picture.first < 0.35 && picture.second > 0.001;
        },
        60s);
    EXPECT_TRUE(painted) << "mean grey " << picture.first << ", bright share " << picture.second << ", see "
                         << shot;

    // ---- The secret is in no command line and in no environment --------------------------
    // The test hands it over in TAVRINO_TOKEN; the program wipes it from the environment it
    // was started with before anything forks, so neither it, its forks nor what it starts
    // show it.
    const std::vector<int> started = descendants_of(app.pid());
    int programs = 0;
    for (int pid : started) {
        const fs::path proc = "/proc/" + std::to_string(pid);
        EXPECT_EQ(test::read_file(proc / "cmdline").find(secret), std::string::npos) << "cmdline of " << pid;
        EXPECT_EQ(test::read_file(proc / "environ").find(secret), std::string::npos) << "environment of " << pid;
        std::error_code ec;
        if (fs::read_symlink(proc / "exe", ec) != fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe", ec)) {
            ++programs;
        }
    }
    EXPECT_GE(programs, 2) << "the web engine's processes";
    EXPECT_EQ(test::read_file("/proc/" + std::to_string(app.pid()) + "/cmdline").find(secret), std::string::npos);
    EXPECT_EQ(test::read_file("/proc/" + std::to_string(app.pid()) + "/environ").find(secret), std::string::npos);

    // ---- Native dialogs for the page -----------------------------------------------------
    {
        auto answer = std::async(std::launch::async, [&] {
            test::WsClient client(port, test::valid_headers(port, secret));
            return client.call("plugin:dialog|message",
                               {{"message", "Continuar o teste?"}, {"title", "Pergunta do teste"},
                                {"buttons", "okCancel"}});
        });
        auto box = wait_for_window("Pergunta do teste", 30s);
        ASSERT_TRUE(box.has_value()) << "no message box";
        tool("xdotool", {"windowfocus", "--sync", std::to_string(*box)});
        tool("xdotool", {"key", "Return"});
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(answer.get()["value"], true);
    }
    {
        auto answer = std::async(std::launch::async, [&] {
            test::WsClient client(port, test::valid_headers(port, secret));
            return client.call("plugin:dialog|open", {{"directory", true}, {"title", "Pasta do teste"},
                                                      {"defaultPath", tmp.path().string()}});
        });
        auto chooser = wait_for_window("Pasta do teste", 30s);
        ASSERT_TRUE(chooser.has_value()) << "no folder chooser";
        // For a person to look at: the chooser as the user sees it.
        std::this_thread::sleep_for(500ms);
        (void)screenshot(*chooser, fs::path(TAVRINO_TEST_ARTIFACTS) / "desktop-folder-chooser.png");
        tool("xdotool", {"windowfocus", "--sync", std::to_string(*chooser)});
        tool("xdotool", {"key", "Escape"});
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(answer.get()["value"].is_null()) << "cancelled";
    }

    // ---- The tray's "Exibir / Ocultar", twice ---------------------------------------------
    kill(app.pid(), SIGUSR2);
    EXPECT_TRUE(wait_until([&] { return visible_windows("Tavrino ADE").empty(); }, 20s)) << "hidden";
    EXPECT_TRUE(test::alive(app.pid())) << "hiding keeps the program running";
    kill(app.pid(), SIGUSR2);
    EXPECT_TRUE(wait_until([&] { return visible_windows("Tavrino ADE").size() == 1; }, 20s)) << "shown again";
    EXPECT_TRUE(wait_until(
        [&] {
            auto focus = tool("xdotool", {"getwindowfocus"});
            return focus.out == id + "\n";
        },
        10s))
        << "focused again";

    // ---- Closing the window ends everything -------------------------------------------------
    test::WsClient agents(port, test::valid_headers(port, secret));
    ASSERT_EQ(agents.call("spawn_agent", {{"folder", fs::canonical(tmp.path() / "ws").string()}, {"id", "p"}})["value"],
              "p");
    auto runs = [&](const std::string& what) {
        for (int pid : descendants_of(app.pid())) {
            if (test::read_file("/proc/" + std::to_string(pid) + "/cmdline") == what) return true;
        }
        return false;
    };
    // The later of the two: the fake started again as "steps", sleeping 301 s.
    const std::string later = std::string("steps\0sleep=301000\0", 19);
    ASSERT_TRUE(wait_until([&] { return runs(later); }, 20s)) << "the agent's descendants";
    // Give the guard a moment to have seen them.
    std::this_thread::sleep_for(400ms);
    const std::vector<int> before_close = descendants_of(app.pid());
    ASSERT_TRUE(ask_window_to_close(display_, *window));
    const auto status = app.wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running after its window was closed";
    EXPECT_EQ(*status, 0) << app.stderr_text();
    for (int pid : before_close) {
        EXPECT_TRUE(test::gone_within(pid, 15s)) << "process " << pid << " outlived the window";
    }
    const std::string err = app.stderr_text();
    EXPECT_EQ(err.find(secret), std::string::npos) << "the secret was written out";
    EXPECT_EQ(err.find("token"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavrino
