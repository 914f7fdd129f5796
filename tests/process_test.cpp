// Starting outside programs: argument vectors, environment edits, errors, decoding,
// deadlines and killing whole process trees. Real processes throughout: the test fake,
// told what to do by its arguments.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/agents/claude_cli.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/platform_only.h"
#include "support/proc.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine.h"
#ifndef _WIN32
#include "platform/posix_support.h"
#endif

namespace tavrino::platform {
namespace {
using test::alive;

using namespace std::chrono_literals;

Output run(ProcessOptions options, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
           std::optional<std::string> input = std::nullopt) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    auto out = run_captured(options, deadline, std::move(input));
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or(Output{});
}


TEST(Process, ArgumentsReachTheChildUnchanged) {
    // Quotes, backslashes and spaces in every mix a command line has to carry.
    const std::vector<std::string> args = {"a b",        "it's",      "\"q\"", "$(id)",
                                           "; rm -rf x", "",          "ção",   "back\\slash\\",
                                           "\\\"",       "tab\there", "%PATH%"};
    ProcessOptions options{.argv = {test::fake_program("args")}};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const Output out = run(options);
    EXPECT_TRUE(out.succeeded());
    std::string expected;
    for (const std::string& arg : args) expected += arg + "\n";
    EXPECT_EQ(out.stdout_text, expected);
}

TEST(Process, EnvironmentEditsAndWorkingDirectory) {
    test::TempDir tmp;
    test::ScopedEnv env;
    env.set("TAVRINO_TEST_KEEP", "kept");
    env.set("TAVRINO_TEST_DROP", "dropped");
    const Output out =
        run({.argv = test::fake_steps(
                 {"cwd", "env=TAVRINO_TEST_KEEP", "env=TAVRINO_TEST_DROP", "env=TAVRINO_TEST_NEW"}),
             .cwd = tmp.path(),
             .set_env = {{"TAVRINO_TEST_NEW", "new value"}},
             .remove_env = {"TAVRINO_TEST_DROP"}});
    const std::u8string here = std::filesystem::canonical(tmp.path()).u8string();
    EXPECT_EQ(out.stdout_text,
              std::string(here.begin(), here.end()) + "\nkept\nunset\nnew value\n");
}

#ifndef _WIN32
TEST(Process, ChildrenInheritOnlyTheStandardDescriptors) {
    // Opened the way a library might open a socket: without close-on-exec. Placed high so
    // that it cannot be confused with the descriptor ls opens for the listing.
    const int opened = ::open("/dev/null", O_RDONLY);
    const int leaked = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(leaked, 50);
    const Output out = run({.argv = {"ls", "/proc/self/fd"}});
    ::close(leaked);
    std::istringstream lines(out.stdout_text);
    std::vector<std::string> fds;
    for (std::string line; std::getline(lines, line);) fds.push_back(line);
    // ls itself holds one more: the directory it is listing.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(leaked)), 0) << out.stdout_text;
    EXPECT_LE(fds.size(), 4u) << out.stdout_text;
}
#else
TAVRINO_POSIX_ONLY_TEST(Process, ChildrenInheritOnlyTheStandardDescriptors,
                        "needs POSIX descriptors and /proc")
#endif

TEST(Process, FailuresToStartCarryTheSystemsText) {
    test::TempDir tmp;
    const auto plain_file = tmp.path() / "notes.txt";
    std::ofstream(plain_file) << "not a program\n";
    std::filesystem::permissions(plain_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::u8string plain = plain_file.u8string();
    struct Case {
        const char* name;
        ProcessOptions options;
        const char* posix_text;
    };
    const Case cases[] = {
        {"missing program", {.argv = {"tavrino-no-such-program"}}, "No such file or directory"},
        {"missing working directory",
         {.argv = {test::fake_program("steps")}, .cwd = tmp.path() / "nonexistent"},
         "No such file or directory"},
        {"not a program", {.argv = {std::string(plain.begin(), plain.end())}}, "Permission denied"},
    };
    for (const Case& c : cases) {
        auto started = Process::start(c.options);
        ASSERT_FALSE(started.has_value()) << c.name;
#ifdef _WIN32
        EXPECT_FALSE(started.error().empty()) << c.name;
#else
        EXPECT_EQ(started.error(), c.posix_text) << c.name;
#endif
    }
}

TEST(Process, ExitStatusOutputDecodingAndInput) {
    const Output failed = run({.argv = test::fake_steps({"line=out", "errline=err", "exit=3"})});
    EXPECT_FALSE(failed.succeeded());
    EXPECT_EQ(failed.status.code, 3);
    EXPECT_EQ(failed.stdout_text, "out\n");
    EXPECT_EQ(failed.stderr_text, "err\n");

    const Output binary = run({.argv = test::fake_steps({"hex=fffe6f6bc3"})});
    EXPECT_EQ(binary.stdout_text, "\uFFFD\uFFFDok\uFFFD");

    // Standard input is the null device unless a pipe is asked for.
    EXPECT_EQ(run({.argv = test::fake_steps({"cat"})}).stdout_text, "");
    const std::string big(1 << 20, 'x');  // larger than any pipe buffer, both ways
    const Output echoed =
        run({.argv = test::fake_steps({"cat"}), .stdin_mode = StdinMode::pipe}, std::nullopt, big);
    EXPECT_EQ(echoed.stdout_text.size(), big.size());
}

#ifndef _WIN32
TEST(Process, EndBySignalIsReportedAsSuch) {
    const Output signalled = run({.argv = test::fake_steps({"raise=TERM"})});
    EXPECT_EQ(signalled.status.signal, SIGTERM);
    EXPECT_FALSE(signalled.succeeded());
}
#else
TAVRINO_POSIX_ONLY_TEST(Process, EndBySignalIsReportedAsSuch, "needs POSIX signals")
#endif

TEST(Process, StreamedReadsInChunksOfAChosenSize) {
    auto process = Process::start({.argv = test::fake_steps({"out=0123456789"})});
    ASSERT_TRUE(process.has_value());
    std::string all;
    while (true) {
        auto chunk = process->read_some(Stream::out, 4);
        ASSERT_TRUE(chunk.has_value());
        if (chunk->empty()) break;
        EXPECT_LE(chunk->size(), 4u);
        all += *chunk;
    }
    EXPECT_EQ(all, "0123456789");
    EXPECT_TRUE(process->wait().success());
}

// A pipe our side reads without blocking: read_within waits only while it is empty, and
// read_some still waits for data however the pipe is set up.
TEST(Process, ReadsWaitOnlyWhileThePipeIsEmpty) {
    auto process = Process::start(
        {.argv = test::fake_steps({"out=first", "read", "out=second", "read", "out=third"}),
         .stdin_mode = StdinMode::pipe});
    ASSERT_TRUE(process.has_value()) << process.error();
    // Whatever it printed before it waits for us, then nothing until we answer.
    std::string first;
    while (first.size() < 5) {
        auto read = process->read_within(Stream::out, 64, 20ms);
        ASSERT_TRUE(read.has_value()) << read.error();
        if (*read) first += **read;
    }
    EXPECT_EQ(first, "first");
    auto quiet = process->read_within(Stream::out, 64, 20ms);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_FALSE(quiet->has_value());
    // Asked for straight after the answer, when the child has most likely printed
    // nothing yet: the read waits instead of failing.
    ASSERT_TRUE(process->write_stdin("\n").has_value());
    std::string second;
    while (second.size() < 6) {
        auto chunk = process->read_some(Stream::out, 64);
        ASSERT_TRUE(chunk.has_value()) << chunk.error();
        ASSERT_FALSE(chunk->empty());
        second += *chunk;
    }
    EXPECT_EQ(second, "second");
    ASSERT_TRUE(process->write_stdin("\n").has_value());
    process->close_stdin();
    std::string rest;
    while (true) {
        auto read = process->read_within(Stream::out, 64, 1000ms);
        ASSERT_TRUE(read.has_value()) << read.error();
        if (!*read) continue;
        if ((*read)->empty()) break;  // end of file
        rest += **read;
    }
    EXPECT_EQ(rest, "third");
    EXPECT_TRUE(process->wait().success());
}

#ifndef _WIN32
// What a child starts with whatever we do with signals ourselves: the defaults for what we
// catch and for SIGPIPE (which we ignore for our own sockets), what we ignore otherwise
// still ignored, and nothing blocked.
TEST(Process, ChildrenStartWithDefaultSignalsAndNothingBlocked) {
    struct Disposition {
        int signal;
        void (*ours)(int);  // SIG_IGN, or a handler
        bool ignored_in_child;
    };
    static void (*const handler)(int) = [](int) {};
    const Disposition table[] = {
        {SIGPIPE, SIG_IGN, false},
        {SIGUSR2, SIG_IGN, true},
        {SIGUSR1, handler, false},
        {SIGTERM, handler, false},
    };
    std::vector<struct sigaction> saved(std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        struct sigaction ours {};
        ours.sa_handler = table[i].ours;
        ASSERT_EQ(::sigaction(table[i].signal, &ours, &saved[i]), 0);
    }
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);

    const Output out = run({.argv = {"cat", "/proc/self/status"}});

    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::size_t i = 0; i < std::size(table); ++i) ::sigaction(table[i].signal, &saved[i], nullptr);

    auto mask_of = [&](const std::string& field) -> unsigned long long {
        const std::size_t at = out.stdout_text.find("\n" + field + ":\t");
        if (at == std::string::npos) return ~0ULL;
        return std::stoull(out.stdout_text.substr(at + field.size() + 3, 16), nullptr, 16);
    };
    const unsigned long long ignored = mask_of("SigIgn");
    EXPECT_EQ(mask_of("SigBlk"), 0u) << out.stdout_text;
    EXPECT_EQ(mask_of("SigCgt"), 0u) << out.stdout_text;
    for (const Disposition& d : table) {
        const bool is_ignored = (ignored >> (d.signal - 1)) & 1;
        EXPECT_EQ(is_ignored, d.ignored_in_child) << strsignal(d.signal) << " in " << out.stdout_text;
    }
}
#else
TAVRINO_POSIX_ONLY_TEST(Process, ChildrenStartWithDefaultSignalsAndNothingBlocked,
                        "needs POSIX signal dispositions")
#endif

TEST(Process, DeadlineKillsTheChildAndEveryDescendant) {
    // One grandchild stays in the child's group, one escapes into a session of its own
    // (where the system has sessions).
    const Output out =
        run({.argv = test::fake_steps({"spawn", "[", "sleep=30000", "]", "spawn-session", "[",
                                       "sleep=31000", "]", "wait"})},
            400ms);
    EXPECT_TRUE(out.timed_out);
    EXPECT_FALSE(out.succeeded());
    std::istringstream pids(out.stdout_text);
    int pid = 0;
    int count = 0;
    while (pids >> pid) {
        ++count;
        for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(alive(pid)) << "descendant " << pid << " survived";
    }
    EXPECT_EQ(count, 2);
}

TEST(Process, WaitUntilAndInterrupt) {
    auto process = Process::start({.argv = test::fake_steps({"sleep=30000"})});
    ASSERT_TRUE(process.has_value());
    EXPECT_FALSE(process->wait_until(std::chrono::steady_clock::now() + 50ms).has_value());
    if (test::running_under_wine()) {
        GTEST_SKIP() << "Wine cannot deliver the console's soft interrupt "
                        "(GenerateConsoleCtrlEvent fails there)";
    }
    process->interrupt();
    auto status = process->wait_until(std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->success());
#ifndef _WIN32
    EXPECT_EQ(status->signal, SIGINT);
#endif
}

TEST(Process, DroppingARunningProcessKillsIt) {
    int pid = 0;
    {
        auto process = Process::start({.argv = test::fake_steps({"sleep=30000"})});
        ASSERT_TRUE(process.has_value());
        pid = process->pid();
        EXPECT_TRUE(alive(pid));
    }
    EXPECT_FALSE(alive(pid));
}

// The ids a child wrote to `file`, one a line, once there are `count` of them.
std::vector<int> ids_in(const std::filesystem::path& file, std::size_t count) {
    std::vector<int> ids;
    for (int i = 0; i < 500 && ids.size() < count; ++i) {
        std::this_thread::sleep_for(10ms);
        ids.clear();
        std::istringstream lines(test::read_file(file));
        for (int id = 0; lines >> id;) ids.push_back(id);
    }
    return ids;
}

TEST(Process, KillingATreeReachesWhatLeftItsGroupAndSession) {
    // Three leftovers, none of which answers a polite stop: a double fork into a session
    // of its own (where the system has sessions), a double fork that stays in the group,
    // and a plain background child. Each writes its id to `file`.
    auto leftovers = [](const std::string& file) {
        const std::string id = "pid>>" + file;
        return std::vector<std::string>{
            "spawn", "[", "spawn-session", "[", "deaf",         id, "sleep=300000", "]", "]",
            "spawn", "[", "spawn",         "[", "deaf",         id, "sleep=301000", "]", "]",
            "spawn", "[", "deaf",          id,  "sleep=302000", "]"};
    };
    struct Case {
        const char* name;
        const char* root_goes_on;
        // Kills the tree of a started child.
        void (*kill)(Process& process);
    };
    const Case cases[] = {
        {"the child still runs", "sleep=303000", [](Process& p) { p.kill_tree(); }},
        // As after a task's agent ended: its leftovers are killed by the id it had.
        {"the child has ended", "exit=0",
         [](Process& p) {
             EXPECT_TRUE(p.wait().success());
             kill_process_tree(p.pid());
         }},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        const auto file = tmp.path() / "ids";
        const std::u8string name = file.u8string();
        std::vector<std::string> steps = leftovers(std::string(name.begin(), name.end()));
        steps.push_back(c.root_goes_on);
        auto process = Process::start({.argv = test::fake_steps(steps)});
        ASSERT_TRUE(process.has_value()) << process.error();
        const std::vector<int> ids = ids_in(file, 3);
        ASSERT_EQ(ids.size(), 3u) << c.name;
        c.kill(*process);
        for (int id : ids) EXPECT_TRUE(test::gone_within(id, 2s)) << c.name << ": " << id << " survived";
    }
}

#ifndef _WIN32
TEST(Process, OrphansReparentedToUsAreReapedWhileStartedChildrenKeepTheirStatus) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    struct Restore {
        ~Restore() { prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    } restore;
    test::TempDir tmp;
    const auto file = tmp.path() / "ids";
    // The started child ends at once, not waited for yet; the orphan it leaves behind is
    // re-parented to us and ends a moment later.
    auto process =
        Process::start({.argv = test::fake_steps({"spawn", "[", "pid>>" + file.string(),
                                                  "sleep=200", "exit=3", "]", "exit=7"})});
    ASSERT_TRUE(process.has_value()) << process.error();
    const std::vector<int> orphan = ids_in(file, 1);
    ASSERT_EQ(orphan.size(), 1u);
    auto ended_child_of_ours = [](int pid) {
        auto entry = posix::read_process(pid);
        return entry && entry->state == 'Z' && entry->ppid == ::getpid();
    };
    for (int i = 0; i < 500 && !(ended_child_of_ours(orphan[0]) && ended_child_of_ours(process->pid())); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended_child_of_ours(orphan[0]));
    ASSERT_TRUE(ended_child_of_ours(process->pid()));

    posix::reap_adopted_orphans();
    EXPECT_FALSE(posix::read_process(orphan[0]).has_value()) << "the orphan was not reaped";
    EXPECT_EQ(process->wait().code, 7);
}
#else
TAVRINO_POSIX_ONLY_TEST(Process, OrphansReparentedToUsAreReapedWhileStartedChildrenKeepTheirStatus,
                        "needs a POSIX child subreaper")
#endif

TEST(ClaudeCli, ArgumentVectorsOfItsFiveUses) {
    using namespace agents::claude;
    using V = std::vector<std::string>;
    EXPECT_EQ(interactive_args("prompt", std::nullopt, std::nullopt), (V{"claude", "--permission-mode", "manual"}));
    EXPECT_EQ(interactive_args("bypassPermissions", "high", "Delegate."),
              (V{"claude", "--permission-mode", "bypassPermissions", "--effort", "high",
                 "--append-system-prompt", "Delegate."}));
    EXPECT_EQ(task_args("do it", "acceptEdits", "low", "opus"),
              (V{"claude", "-p", "do it", "--output-format", "stream-json", "--include-partial-messages",
                 "--verbose", "--permission-mode", "acceptEdits", "--effort", "low", "--model", "opus"}));
    EXPECT_EQ(maestro_args("q", "plan", "sonnet", "medium"),
              (V{"claude", "-p", "q", "--permission-mode", "plan", "--model", "sonnet", "--effort", "medium"}));
    EXPECT_EQ(conflict_resolution_args("fix"), (V{"claude", "--print", "fix"}));
    EXPECT_EQ(version_args(), (V{"claude", "--version"}));
}

}  // namespace
}  // namespace tavrino::platform
