// The desktop module: the executable links none of the toolkit and runs in browser mode,
// page and bridge included, wherever the module beside it cannot be loaded (missing, not
// a shared object, another library, a library it needs not installed, a display that
// cannot be opened), saying why in one line; `--serve` never loads it; and the module built here
// exports the entry and table of the version the executable speaks.
#include "platform/desktop_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/desktop.h"
#include "support/bridge_client.h"
#include "support/child.h"
#include "support/files.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::TempDir;

constexpr const char* kFallback = "; seguindo no modo navegador";


// The NEEDED entries of a binary's dynamic section, as readelf shows them.
std::vector<std::string> needed_libraries(const fs::path& binary) {
    const std::string readelf = test::find_tool("readelf");
    EXPECT_FALSE(readelf.empty()) << "readelf is missing (Debian: binutils)";
    if (readelf.empty()) return {};
    Child tool({readelf, "-d", "-W", binary.string()}, {{"LC_ALL", "C"}});
    std::vector<std::string> out;
    const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    while (auto line = tool.read_line()) {
        std::smatch match;
        if (std::regex_search(*line, match, entry)) out.push_back(match[1]);
    }
    EXPECT_EQ(tool.wait(), 0) << tool.stderr_text();
    return out;
}


// A library of the toolkit (or of what only the toolkit brings) in a list of file names.
bool names_toolkit(const std::string& library) {
    static const std::regex toolkit(
        R"(^lib(gtk|gdk|webkit|javascriptcore|soup|ayatana|appindicator|dbusmenu|cairo|pango|atk|X11|xcb|wayland|epoxy|harfbuzz|fontconfig|freetype))");
    return std::regex_search(library, toolkit);
}

TEST(DesktopModule, TheExecutableLinksNoneOfTheToolkit) {
    const auto needed = needed_libraries(TAVRINO_BIN);
    ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << TAVRINO_BIN;
    for (const std::string& library : needed) {
        EXPECT_FALSE(names_toolkit(library)) << TAVRINO_BIN << " needs " << library;
    }
#ifdef TAVRINO_TEST_DESKTOP_MODULE
    // The toolkit went into the module, not out of the build.
    std::string module_needs;
    for (const std::string& library : needed_libraries(TAVRINO_TEST_DESKTOP_MODULE))
        module_needs += library + " ";
    EXPECT_NE(module_needs.find("libgtk-3.so"), std::string::npos) << module_needs;
    EXPECT_NE(module_needs.find("libwebkit2gtk-4.1.so"), std::string::npos) << module_needs;
#endif
}

TEST(DesktopModule, IsLookedForBesideTheRunningExecutableOnly) {
    // This test's own executable has no module beside it: with a display or without, no
    // window, and the reason names the file looked for.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(platform::desktop_module_path().parent_path(), self.parent_path());
    const auto loaded = platform::load_desktop_module();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find(platform::desktop_module_path().string()), std::string::npos)
        << loaded.error();
    EXPECT_FALSE(platform::desktop_available());
}

// Where the module beside a copy of the executable comes from, in each case below.
enum class ModuleFile { none, junk, other_library, needs_absent_library, real };

fs::path library_holding(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
    return fs::canonical(info.dli_fname);
}

TEST(DesktopModule, BrowserModeRunsWhereverTheModuleCannotBeLoaded) {
    struct Case {
        const char* name;
        ModuleFile module;
        bool serve;
        // In the one line on standard error; nothing is written there when empty.
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"module missing", ModuleFile::none, false,
         "esta instalação não tem a janela do aplicativo (falta "},
        {"not a shared object", ModuleFile::junk, false,
         "a janela do aplicativo não pôde ser carregada ("},
        {"another library", ModuleFile::other_library, false,
         "não é um módulo da janela do Tavrino"},
        // As on a machine without GTK: the module is there, a library it needs is not.
        {"a library it needs is missing", ModuleFile::needs_absent_library, false,
         std::string("a janela do aplicativo não pôde ser carregada (") + TAVRINO_TEST_ABSENT_NAME},
#ifdef TAVRINO_TEST_DESKTOP_MODULE
        // The module loads, finds no display it can open, and the window is given up.
        {"no display to open", ModuleFile::real, false, "não foi possível abrir a tela"},
        // Browser mode asked for: the module is not even loaded.
        {"--serve beside the module", ModuleFile::real, true, ""},
#endif
        {"--serve without the module", ModuleFile::none, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path bin = tmp.path() / "bin";
        fs::create_directories(bin);
        fs::copy_file(TAVRINO_BIN, bin / "tavrino");
        const fs::path module = bin / TAVRINO_TEST_DESKTOP_MODULE_FILE;
        switch (c.module) {
            case ModuleFile::none:
                break;
            case ModuleFile::junk:
                std::ofstream(module) << "not a shared object\n";
                break;
            case ModuleFile::other_library:
                fs::copy_file(library_holding(reinterpret_cast<const void*>(&sqlite3_libversion)),
                              module);
                break;
            case ModuleFile::needs_absent_library:
                fs::copy_file(TAVRINO_TEST_NEEDS_ABSENT, module);
                break;
            case ModuleFile::real:
#ifdef TAVRINO_TEST_DESKTOP_MODULE
                fs::copy_file(TAVRINO_TEST_DESKTOP_MODULE, module);
#endif
                break;
        }
        const fs::path runtime = tmp.path() / "run";
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        const std::string secret(64, 'c');
        const std::uint16_t port = test::free_port();
        std::vector<std::string> argv = {(bin / "tavrino").string(), "--port",
                                         std::to_string(port)};
        if (c.serve) argv.push_back("--serve");
        // A display is announced, but there is none to open: a Wayland socket name that
        // does not exist in a runtime folder of our own.
        Child app(
            argv,
            {{"DISPLAY", ""},
             {"WAYLAND_DISPLAY", "tavrino-test-no-display"},
             {"XDG_RUNTIME_DIR", runtime.string()},
             {"XDG_DATA_HOME", (tmp.path() / "data").string()},
             {"HOME", tmp.path().string()},
             {"TAVRINO_TOKEN", secret},
             {"DBUS_SESSION_BUS_ADDRESS", ""},
             {"NO_AT_BRIDGE", "1"},
             {"LD_LIBRARY_PATH", ""},
             {"LC_ALL", "C.UTF-8"},
             // A module that loaded the toolkit keeps its caches for the life of the process.
             {"ASAN_OPTIONS", c.module == ModuleFile::real ? "detect_leaks=0:abort_on_error=1"
                                                           : "detect_leaks=1:abort_on_error=1"}});
        const auto line = app.read_line(std::chrono::seconds(60));
        ASSERT_EQ(line.value_or(""),
                  "Tavrino ADE: http://127.0.0.1:" + std::to_string(port) + "/?token=" + secret)
            << app.stderr_text();

        // The page is served, and the bridge answers in browser mode.
        const auto page = test::http_get(port, "/", test::valid_headers(port, secret));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<div id=\"root\""), std::string::npos)
            << page.body.substr(0, 400);
        {
            test::WsClient client(port, test::valid_headers(port, secret));
            ASSERT_TRUE(client.connected());
            EXPECT_EQ(client.call("plugin:app|mode", nlohmann::json::object())["value"], "browser");
            const auto dialog = client.call("plugin:dialog|message", {{"message", "?"}}, 2);
            EXPECT_EQ(dialog["ok"], false) << dialog.dump();
        }

        // Only a module that was asked for and loaded brings the toolkit into memory.
        const std::string maps = test::read_file("/proc/" + std::to_string(app.pid()) + "/maps");
        const bool loaded = c.module == ModuleFile::real && !c.serve;
        EXPECT_EQ(maps.find("libgtk-3.so") != std::string::npos, loaded);
        EXPECT_EQ(maps.find("libwebkit2gtk") != std::string::npos, loaded);

        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0);
        const std::string err = app.stderr_text();
        if (c.reason.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.starts_with("tavrino: ")) << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_NE(err.find(std::string(kFallback) + "\n"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

#ifdef TAVRINO_TEST_DESKTOP_MODULE
// What the executable does with the module, short of opening a window: load it, find its
// entry, ask for its table. In a child process, so that the toolkit loaded into it does
// not stay in this one.
TEST(DesktopModule, ExportsItsEntryAndTheTableOfOurVersion) {
    enum Outcome {
        good = 0,
        not_loaded,
        no_entry,
        no_table,
        wrong_version,
        incomplete,
        other_version_answered
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* handle = dlopen(TAVRINO_TEST_DESKTOP_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) _exit(not_loaded);
        auto entry =
            reinterpret_cast<TavrinoDesktopModuleEntry>(dlsym(handle, kDesktopModuleEntry));
        if (entry == nullptr) _exit(no_entry);
        const TavrinoDesktopModule* table = entry(kDesktopModuleAbi);
        if (table == nullptr) _exit(no_table);
        if (table->abi != kDesktopModuleAbi) _exit(wrong_version);
        if (table->create == nullptr || table->run == nullptr || table->request_quit == nullptr ||
            table->toggle_window == nullptr || table->choose == nullptr ||
            table->message == nullptr || table->destroy == nullptr) {
            _exit(incomplete);
        }
        // A module asked for a version it does not speak says so instead of answering.
        if (entry(kDesktopModuleAbi + 1) != nullptr) _exit(other_version_answered);
        _exit(good);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    const char* outcomes[] = {"good",
                              "not loaded",
                              "no entry",
                              "no table",
                              "wrong version",
                              "incomplete table",
                              "answered another version"};
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, good) << (code < 7 ? outcomes[code] : "unknown exit status");
}
#endif

}  // namespace
}  // namespace tavrino
