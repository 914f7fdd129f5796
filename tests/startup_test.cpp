// The real executable: flags, a fresh profile, fatal database errors, and an orderly
// end on SIGTERM (the console's interrupt on Windows).
#include <gtest/gtest.h>

#include <csignal>

#ifdef _WIN32
// clang-format off
#include "platform/win_support.h"
#include <shlobj.h>
// clang-format on
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "platform/path_text.h"
#include "support/bridge_client.h"
#include "support/child.h"
#include "support/files.h"
#include "support/platform_only.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::TempDir;

// The program's data folder for a start with XDG_DATA_HOME at `home`. Windows keeps it in
// the user's LocalAppData, which no variable moves: there the test takes the folder over,
// empty at the start and removed at the end, which is done only under Wine, whose prefix
// is the tests' own. On a real Windows machine the folder holds the user's data.
class DataFolder {
  public:
    explicit DataFolder(const fs::path& home) : home_(home) {
#ifdef _WIN32
        PWSTR local = nullptr;
        if (SUCCEEDED(
                ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local))) {
            folder_ = fs::path(local) / L"com.velmor.tavrino";
        }
        ::CoTaskMemFree(local);
        if (test::running_under_wine() && !folder_.empty()) clear();
#else
        folder_ = home / "com.velmor.tavrino";
#endif
    }
    ~DataFolder() {
#ifdef _WIN32
        if (test::running_under_wine() && !folder_.empty()) clear();
#endif
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    [[nodiscard]] const fs::path& folder() const { return folder_; }
    [[nodiscard]] std::map<std::string, std::string> env() const {
        return {{"XDG_DATA_HOME", platform::path_bytes(home_)}, {"TAVRINO_TOKEN", ""}};
    }

  private:
    void clear() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path home_;
    fs::path folder_;
};

// Leaves the test skipped where it would take over the user's own data folder.
#ifdef _WIN32
#define SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS()                                            \
    if (!test::running_under_wine())                                                          \
    GTEST_SKIP() << "Windows keeps the data folder in the user's LocalAppData, which a test " \
                    "cannot move; it is taken over only under Wine"
#else
#define SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS() static_cast<void>(0)
#endif

// The polite stop the user gives the program: SIGTERM on POSIX, the console's interrupt
// on Windows (where nothing else reaches a console program).
#ifdef _WIN32
constexpr int kStopSignal = SIGINT;
#else
constexpr int kStopSignal = SIGTERM;
#endif

// Wine cannot deliver the console's interrupt: there the program is ended at once (by
// the Child's end) and its orderly exit cannot be seen.
bool orderly_end_observable() { return !test::running_under_wine(); }
constexpr const char* kNoOrderlyEnd =
    "everything else checked; Wine cannot deliver the console's interrupt, so the orderly "
    "end is not seen";

TEST(Startup, VersionHelpAndBadFlags) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* fragment;  // in stdout for 0, in stderr otherwise
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "0.1.3"},          {{"--help"}, 0, "--serve"},
        {{"--bogus"}, 2, "--bogus"},          {{"--serve", "--port", "70000"}, 2, "70000"},
        {{"--serve", "--port"}, 2, "--port"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {TAVRINO_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child child(argv, {});
        std::string out;
        if (c.status == 0) out = child.read_line().value_or("");
        EXPECT_EQ(child.wait(), c.status) << c.args[0];
        if (c.status != 0) out = child.stderr_text();
        EXPECT_NE(out.find(c.fragment), std::string::npos) << out;
    }
}

TEST(Startup, FreshProfileServesAndEndsCleanlyOnSigterm) {
    SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS();
    TempDir tmp;
    const DataFolder data(tmp.path() / "not" / "yet");
    Child child({TAVRINO_BIN, "--serve"}, data.env());
    auto line = child.read_line();
    ASSERT_TRUE(line.has_value()) << child.stderr_text();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        *line, match,
        std::regex(R"(Tavrino ADE: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
        << *line;
    EXPECT_TRUE(fs::is_regular_file(data.folder() / "tavrino.db"));

    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
    test::WsClient client(port, test::valid_headers(port, match[2]));
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.call("prune_old_logs", nlohmann::json::object())["value"], 0);

    if (!orderly_end_observable()) GTEST_SKIP() << kNoOrderlyEnd;
    child.signal(kStopSignal);
    EXPECT_EQ(child.wait(), 0);
}

TEST(Startup, TokenFromEnvironmentAndFixedPort) {
    SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS();
    TempDir tmp;
    const DataFolder data(tmp.path());
    // Find a free port, then let the program take it.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = probe.local_endpoint().port();
    probe.close();

    auto env = data.env();
    env["TAVRINO_TOKEN"] = "fixed-token-for-scripts";
    Child child({TAVRINO_BIN, "--serve", "--port", std::to_string(port)}, env);
    EXPECT_EQ(child.read_line().value_or(""),
              "Tavrino ADE: http://127.0.0.1:" + std::to_string(port) +
                  "/?token=fixed-token-for-scripts");

    // A second copy cannot take the same port and says so.
    Child second({TAVRINO_BIN, "--serve", "--port", std::to_string(port)}, env);
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.stderr_text().find(std::to_string(port)), std::string::npos);

    if (!orderly_end_observable()) GTEST_SKIP() << kNoOrderlyEnd;
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(), 0);
}

// The page's local storage belongs to its origin, port included: a restart takes the port
// of the last start again, unless it is taken or another port is asked for.
TEST(Startup, BrowserModeKeepsItsPortAcrossRestarts) {
    SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS();
    TempDir tmp;
    const DataFolder data(tmp.path());
    const auto port_file = data.folder() / "bridge-port";
    const std::regex address(R"(Tavrino ADE: http://127\.0\.0\.1:(\d+)/\?token=\S+)");
    auto start = [&](std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {TAVRINO_BIN, "--serve"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Child child(argv, data.env());
        const std::string line = child.read_line().value_or("");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, address)) << line << child.stderr_text();
        const int port = match.empty() ? 0 : std::stoi(match[1]);
        EXPECT_TRUE(test::http_get(static_cast<std::uint16_t>(port), "/").status != 0) << port;
        if (orderly_end_observable()) {
            child.signal(kStopSignal);
            EXPECT_EQ(child.wait(), 0);
        }
        return port;
    };
    auto kept = [&] { return std::stoi(test::read_file(port_file)); };

    const int first = start();
    EXPECT_EQ(kept(), first);
    EXPECT_EQ(start(), first);

    int second = 0;
    {
        // Someone else holds it now: any free port will do, and that one is kept.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor holder(
            io, {boost::asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(first)});
        second = start();
        EXPECT_NE(second, first);
        EXPECT_EQ(kept(), second);
    }

    // An explicit port wins and is not kept.
    const int asked = test::free_port();
    EXPECT_EQ(start({"--port", std::to_string(asked)}), asked);
    EXPECT_EQ(kept(), second);

    // What is in the file is not trusted to be a port.
    for (const char* junk : {"80\n", "99999\n", "5173x\n", ""}) {
        test::write_file(port_file, junk);
        EXPECT_GT(start(), 0) << junk;
    }
    if (!orderly_end_observable()) GTEST_SKIP() << kNoOrderlyEnd;
}

#ifndef _WIN32

// The processes whose parent is `pid`, read from /proc.
std::vector<int> children_of(int pid) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid) found.push_back(std::stoi(name));
    }
    return found;
}

TEST(Startup, TheTokenLeavesNoTraceInTheEnvironmentOfTheProgramOrItsGuard) {
    TempDir tmp;
    const std::string token = "token-from-the-environment-" + std::to_string(::getpid());
    auto env = DataFolder(tmp.path()).env();
    env["TAVRINO_TOKEN"] = token;
    Child child({TAVRINO_BIN, "--serve"}, env);
    auto line = child.read_line();
    ASSERT_TRUE(line.has_value()) << child.stderr_text();
    ASSERT_TRUE(line->ends_with("/?token=" + token)) << *line;

    // The environment the program was started with, as other processes of the user see it.
    std::vector<int> processes = {child.pid()};
    const std::vector<int> children = children_of(child.pid());
    EXPECT_FALSE(children.empty()) << "the orphan guard";
    processes.insert(processes.end(), children.begin(), children.end());
    for (int pid : processes) {
        const std::string environment =
            test::read_file("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_FALSE(environment.empty()) << pid;
        EXPECT_EQ(environment.find(token), std::string::npos) << pid;
        EXPECT_EQ(environment.find("TAVRINO_TOKEN="), std::string::npos) << pid;
        // The rest of it is still there.
        EXPECT_NE(environment.find("XDG_DATA_HOME=" + tmp.path().string()), std::string::npos)
            << pid;
    }

    // The bridge still takes the token it was given.
    const auto port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    test::WsClient client(port, test::valid_headers(port, token));
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.call("prune_old_logs", nlohmann::json::object())["value"], 0);

    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

// Task logs hold what agents printed; other local users may not read them.
TEST(Startup, TheDataFolderAndTheDatabaseAreTheUsersAlone) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool existing;  // a folder and files left by an older version, readable by everyone
    };
    // Modes come from the creation mode and the umask; this one lets everyone read.
    const mode_t umask_before = ::umask(022);
    for (const Case& c : {Case{"fresh profile", false}, Case{"loose folder and files", true}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path dir = tmp.path() / "share" / "com.velmor.tavrino";
        const fs::path db = dir / "tavrino.db";
        if (c.existing) {
            fs::create_directories(dir);
            ::chmod(dir.c_str(), 0755);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                test::write_file(db.string() + suffix, "");
                ::chmod((db.string() + suffix).c_str(), 0644);
            }
        }
        Child child({TAVRINO_BIN, "--serve"}, DataFolder(tmp.path() / "share").env());
        ASSERT_TRUE(child.read_line().has_value()) << child.stderr_text();

        // While it runs: the write-ahead log and its index are open beside the database.
        const std::pair<fs::path, mode_t> expected[] = {
            {dir, 0700}, {db, 0600}, {db.string() + "-wal", 0600}, {db.string() + "-shm", 0600}};
        for (const auto& [path, mode] : expected) {
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & 07777, mode) << path;
        }
        // The folders above it are the user's own business.
        struct stat share {};
        ASSERT_EQ(::stat((tmp.path() / "share").c_str(), &share), 0);
        EXPECT_EQ(share.st_mode & 07777, 0755u);

        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0);
    }
    ::umask(umask_before);
}
#else
TAVRINO_POSIX_ONLY_TEST(Startup, TheTokenLeavesNoTraceInTheEnvironmentOfTheProgramOrItsGuard,
                        "reads other processes' environment through /proc")
TAVRINO_POSIX_ONLY_TEST(Startup, TheDataFolderAndTheDatabaseAreTheUsersAlone,
                        "checks POSIX permission bits (Windows gives the folder an access list)")
#endif

TEST(Startup, DatabaseThatCannotBeOpenedStopsTheProgram) {
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& db_file);
    };
    const Case cases[] = {
        {"directory in its place", [](const auto& f) { std::filesystem::create_directories(f); }},
        {"not a database",
         [](const auto& f) {
             std::filesystem::create_directories(f.parent_path());
             std::ofstream(f) << std::string(8192, 'x');
         }},
    };
    SKIP_UNLESS_THE_DATA_FOLDER_IS_THE_TESTS();
    for (const Case& c : cases) {
        TempDir tmp;
        const DataFolder data(tmp.path());
        c.prepare(data.folder() / "tavrino.db");
        Child child({TAVRINO_BIN, "--serve"}, data.env());
        EXPECT_EQ(child.wait(), 1) << c.name;
        const std::string err = child.stderr_text();
        EXPECT_EQ(err.rfind("Falha ao inicializar o banco de dados: ", 0), 0u)
            << c.name << ": " << err;
        EXPECT_GT(err.size(), std::string("Falha ao inicializar o banco de dados: \n").size())
            << c.name;
    }
}

}  // namespace
}  // namespace tavrino
