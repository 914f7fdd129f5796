// One stand-in program for the C++ suites, built for Linux and for Windows. What it plays
// is chosen by the name it is started under (argv[0] without folder and ".exe"); a copy
// installed under a product's name ("claude", "gh", ...) finds what to play in a file
// beside it, "<name>.fake" (tests/support/fakes.h writes both). It is never part of the
// product. The interface's end-to-end checks (Linux only) keep the shell scripts beside
// this file, driven by the same environment variables.
//
// What it can play:
//   claude-print    the agent CLI's one-shot use ("--print <prompt>")
//   claude-task     the agent CLI in tasks, playing $FAKE_TASK_SCENARIO
//   claude-pane     the agent CLI in an interactive pane
//   claude-maestro  the agent CLI's Maestro use
//   claude-shell    "--version", or a task played by $FAKE_TASK_PLAYER
//   agent-cli       any agent CLI answering "--version" for the health checks
//   gh, graphify, xdg-open
//   tavrino         a release of the program for the updater: prints the banner appended
//                   to this file (see release_banner)
// and, for tests that need a child to behave in a given way:
//   args            prints each argument on a line of its own
//   steps           does what its arguments say, one step each (see run_steps)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win_support.h"
// windows.h comes first, through win_support.h.
#include <shellapi.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Text, paths and the environment --------------------------------------------------

fs::path to_path(const std::string& text) {
#ifdef _WIN32
    return fs::path(tavrino::platform::win::widen(text));
#else
    return fs::path(text);
#endif
}

std::string from_path(const fs::path& path) {
#ifdef _WIN32
    return tavrino::platform::win::narrow(path.native());
#else
    return path.native();
#endif
}

std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
    const std::wstring wide = tavrino::platform::win::widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        // An empty value reads as size 0 too; only a missing one sets this error.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(got);
    return tavrino::platform::win::narrow(value);
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

// The value, or `fallback` when unset or empty (the shell's "${NAME:-fallback}").
std::string env_or(const std::string& name, const std::string& fallback) {
    auto value = get_env(name);
    return value && !value->empty() ? *value : fallback;
}

// An exit code as the shell reads one; 2 (the shell's "bad number") otherwise.
int exit_code(const std::string& text) {
    try {
        std::size_t used = 0;
        const int code = std::stoi(text, &used);
        return used == text.size() ? code & 0xff : 2;
    } catch (const std::exception&) {
        return 2;
    }
}

int process_id() {
#ifdef _WIN32
    return static_cast<int>(::GetCurrentProcessId());
#else
    return static_cast<int>(::getpid());
#endif
}

void sleep_seconds(const std::string& text) {
    double seconds = 0;
    try {
        seconds = std::stod(text);
    } catch (const std::exception&) {
        seconds = 0;
    }
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---- Standard streams, written straight to the descriptors ---------------------------

// One call per piece where the system lets it: readers that split output at fixed
// offsets depend on a file coming out in a single write.
void write_to(int stream, std::string_view data) {
#ifdef _WIN32
    HANDLE handle = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        if (!::WriteFile(handle, data.data(), chunk, &written, nullptr) || written == 0) {
            std::exit(1);  // the reader went away
        }
        data.remove_prefix(written);
    }
#else
    while (!data.empty()) {
        const ssize_t written = ::write(stream, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) std::exit(1);  // the reader went away
        data.remove_prefix(static_cast<std::size_t>(written));
    }
#endif
}

void out(std::string_view data) { write_to(1, data); }
void err(std::string_view data) { write_to(2, data); }

// Reads up to `size` bytes of standard input: 0 at end of input, -1 when a signal
// interrupted the read (POSIX) or the console cancelled it (Windows).
long read_stdin(char* buffer, std::size_t size) {
#ifdef _WIN32
    DWORD got = 0;
    if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &got,
                    nullptr)) {
        return ::GetLastError() == ERROR_OPERATION_ABORTED ? -1 : 0;
    }
    return static_cast<long>(got);
#else
    const ssize_t got = ::read(0, buffer, size);
    if (got < 0) return errno == EINTR ? -1 : 0;
    return static_cast<long>(got);
#endif
}

// Lines of standard input, without their line feed (and carriage return).
class LineReader {
  public:
    // The next line; nothing at the end of input, or (with `interrupted` set) when a
    // read was interrupted before a whole line came.
    std::optional<std::string> next(bool* interrupted = nullptr) {
        while (true) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);
                buffer_.clear();
                return line;
            }
            char chunk[4096];
            const long got = read_stdin(chunk, sizeof chunk);
            if (got < 0) {
                if (interrupted != nullptr) {
                    *interrupted = true;
                    return std::nullopt;
                }
                continue;
            }
            if (got == 0) {
                ended_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

  private:
    std::string buffer_;
    bool ended_ = false;
};

void copy_stdin_to_stdout() {
    char chunk[65536];
    while (true) {
        const long got = read_stdin(chunk, sizeof chunk);
        if (got < 0) continue;
        if (got == 0) return;
        out(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
}

std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "cat <path>": the file in one write, or cat's complaint.
void cat_file(const std::string& path) {
    if (auto text = read_whole(to_path(path))) {
        out(*text);
    } else {
        err("cat: " + path + ": No such file or directory\n");
    }
}

bool write_whole(const fs::path& path, std::string_view text, bool append = false) {
    std::ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    file << text;
    return static_cast<bool>(file);
}

std::string working_directory() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    const fs::path real = fs::canonical(here, ec);
    return from_path(ec ? here : real);
}

// ---- This program, started again under another name ----------------------------------

fs::path own_executable() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD size =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(size);
    return fs::path(buffer);
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

// Children started in the background, for "wait".
struct Started {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
};
std::vector<Started> g_started;

#ifdef _WIN32
// One argument quoted the way the C runtime splits a command line again.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring text = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            text.append(slashes * 2 + 1, L'\\');
        else
            text.append(slashes, L'\\');
        slashes = 0;
        text += c;
    }
    text.append(slashes * 2, L'\\');
    return text + L"\"";
}
#endif

enum class Detach { no, session };

// Starts `program` with `argv` (argv[0] included) in the background, sharing our standard
// streams. With Detach::session the child gets a session of its own (POSIX); Windows has
// no sessions, and the child starts as a plain one. Its id, or -1.
int start_child(const fs::path& program, const std::vector<std::string>& argv, Detach detach) {
#ifdef _WIN32
    (void)detach;
    std::wstring command;
    for (const std::string& arg : argv) {
        if (!command.empty()) command += L' ';
        command += quoted(tavrino::platform::win::widen(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &info)) {
        err("cannot start " + from_path(program) + ": " +
            tavrino::platform::win::last_error_text() + "\n");
        return -1;
    }
    ::CloseHandle(info.hThread);
    g_started.push_back({info.hProcess});
    return static_cast<int>(info.dwProcessId);
#else
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (detach == Detach::session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, program.c_str(), nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        err("cannot start " + program.string() + ": " + std::strerror(rc) + "\n");
        return -1;
    }
    g_started.push_back({pid});
    return static_cast<int>(pid);
#endif
}

// This program again, doing `steps` (see run_steps).
int start_steps(const std::vector<std::string>& steps, Detach detach) {
    std::vector<std::string> argv = {"steps"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return start_child(own_executable(), argv, detach);
}

// Waits for every child started in the background; the last one's exit code.
int wait_for_started() {
    int code = 0;
    for (const Started& child : g_started) {
#ifdef _WIN32
        ::WaitForSingleObject(child.process, INFINITE);
        DWORD status = 0;
        ::GetExitCodeProcess(child.process, &status);
        ::CloseHandle(child.process);
        code = static_cast<int>(status);
#else
        int status = 0;
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    }
    g_started.clear();
    return code;
}

// Runs `program` with `argv` in our place: its streams are ours, its exit is ours.
[[noreturn]] void become(const fs::path& program, const std::vector<std::string>& argv) {
#ifdef _WIN32
    if (start_child(program, argv, Detach::no) < 0) std::exit(127);
    std::exit(wait_for_started());
#else
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    ::execv(program.c_str(), pointers.data());
    err(program.string() + ": " + std::strerror(errno) + "\n");
    std::exit(127);
#endif
}

// ---- Interrupts -------------------------------------------------------------------------

// What an interrupt does to a program that survives it.
enum class OnInterrupt { ignore, report };
OnInterrupt g_on_interrupt = OnInterrupt::ignore;

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_on_interrupt == OnInterrupt::report) out("INTERRUPTED\n");
    return TRUE;
}
#else
void on_signal(int) {
    if (g_on_interrupt == OnInterrupt::report) {
        constexpr char text[] = "INTERRUPTED\n";
        [[maybe_unused]] const ssize_t ignored = ::write(1, text, sizeof text - 1);
    }
}
#endif

// Survives Ctrl-C (SIGINT; on POSIX also SIGTERM and SIGHUP when `polite_too`), saying so
// when asked to. A blocked read of standard input comes back interrupted.
void survive_interrupts(OnInterrupt what, bool polite_too) {
    g_on_interrupt = what;
#ifdef _WIN32
    (void)polite_too;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = what == OnInterrupt::report ? on_signal : SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read in progress returns
    ::sigaction(SIGINT, &action, nullptr);
    if (polite_too) {
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
#endif
}

// ---- The agent CLI ------------------------------------------------------------------------

int claude_print(std::span<const std::string> args) {
    if (args.size() != 2 || args[0] != "--print") return 64;
    if (auto prompts = get_env("FAKE_CLAUDE_PROMPTS"); prompts && !prompts->empty()) {
        write_whole(to_path(*prompts), args[1] + "\n<<END OF PROMPT>>\n", true);
    }
    if (auto answer = get_env("FAKE_CLAUDE_ANSWER"); answer && !answer->empty()) cat_file(*answer);
    return exit_code(env_or("FAKE_CLAUDE_EXIT", "0"));
}

std::string required_env(const std::string& name) {
    auto value = get_env(name);
    if (!value || value->empty()) {
        err(name + ": parameter not set\n");
        std::exit(2);
    }
    return *value;
}

// Plays the scenario file: sections "attempt N" (the N-th start in this state folder) or
// "attempt *" (every start), one instruction a line (out, outraw, err, cat, sleep, write,
// await, hang, exit). The state folder counts the starts ("count"), keeps each start's
// arguments ("args-N"), marks the fake alive ("alive-<pid>") while it runs, and gets in
// "peak", per start, how many fakes were alive at that moment.
int claude_task(std::span<const std::string> args) {
    const fs::path state = to_path(required_env("FAKE_TASK_STATE"));
    const fs::path alive = state / to_path("alive-" + std::to_string(process_id()));
    write_whole(alive, "");
    int running = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state, ec)) {
        if (from_path(entry.path().filename()).starts_with("alive-")) ++running;
    }
    write_whole(state / "peak", std::to_string(running) + "\n", true);
    int n = 1;
    if (auto count = read_whole(state / "count")) {
        try {
            n = std::stoi(*count) + 1;
        } catch (const std::exception&) {
            n = 1;
        }
    }
    write_whole(state / "count", std::to_string(n) + "\n");
    std::string recorded;
    for (const std::string& arg : args) recorded += arg + "\n<<END OF ARG>>\n";
    write_whole(state / to_path("args-" + std::to_string(n)), recorded);

    const auto scenario = read_whole(to_path(required_env("FAKE_TASK_SCENARIO")));
    if (!scenario) {
        err("cannot read the scenario\n");
        return 2;
    }
    int code = 0;
    bool active = false;
    std::istringstream lines(*scenario);
    for (std::string line; std::getline(lines, line);) {
        if (line == "attempt *" || line == "attempt " + std::to_string(n)) {
            active = true;
            continue;
        }
        if (line.starts_with("attempt ")) {
            active = false;
            continue;
        }
        if (!active) continue;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest =
            space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "out") {
            out(rest + "\n");
        } else if (word == "outraw") {
            out(rest);
        } else if (word == "err") {
            err(rest + "\n");
        } else if (word == "cat") {
            cat_file(rest);
        } else if (word == "sleep") {
            sleep_seconds(rest);
        } else if (word == "write") {
            const std::size_t gap = rest.find(' ');
            const fs::path path = to_path(rest.substr(0, gap));
            const std::string text = gap == std::string::npos ? rest : rest.substr(gap + 1);
            if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
            write_whole(path, text + "\n");
        } else if (word == "await") {
            while (!fs::exists(to_path(rest), ec)) std::this_thread::sleep_for(100ms);
        } else if (word == "hang") {
            const int pid = start_steps({"sleep=3600000"}, Detach::no);
            write_whole(state / "hang-pid", std::to_string(pid) + "\n");
            wait_for_started();
        } else if (word == "exit") {
            code = exit_code(rest);
        }
    }
    fs::remove(alive, ec);
    return code;
}

// The terminal's size as "rows columns" ("stty size").
std::string terminal_size() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return "? ?";
    return std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1) + " " +
           std::to_string(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (::ioctl(0, TIOCGWINSZ, &size) != 0) return "? ?";
    return std::to_string(size.ws_row) + " " + std::to_string(size.ws_col);
#endif
}

// In a pane: shows how it was started, echoes what it is sent, reports its terminal size
// on request, survives Ctrl-C, and can leave descendants behind (one in a session of its
// own), print numbered lines, or flood its terminal for ever.
int claude_pane(std::span<const std::string> args) {
    std::string start = "ARGS:";
    for (const std::string& arg : args) start += " [" + arg + "]";
    out(start + "\n");
    out("ENV TERM=" + get_env("TERM").value_or("") +
        " CHILD_SESSION=" + get_env("CLAUDE_CODE_CHILD_SESSION").value_or("unset") +
        " LANG=" + get_env("LANG").value_or("unset") + "\n");
    out("SIZE " + terminal_size() + "\n");
    if (!env_or("FAKE_PANE_DESCENDANTS", "").empty()) {
        out("DESCENDANT " + std::to_string(start_steps({"sleep=300000"}, Detach::no)) + "\n");
        out("DESCENDANT " + std::to_string(start_steps({"sleep=301000"}, Detach::session)) + "\n");
    }
    if (const std::string flood = env_or("FAKE_PANE_FLOOD", ""); !flood.empty()) {
        out("READY\n");
        std::string block;
        while (block.size() < 8192) block += flood + "\n";
        while (true) out(block);
    }
    if (const std::string count = env_or("FAKE_PANE_LINES", ""); !count.empty()) {
        const int lines = std::atoi(count.c_str());
        std::string text;
        for (int i = 1; i <= lines; ++i) text += std::to_string(i) + "\n";
        out(text);
        out("LINES DONE\n");
    }
    survive_interrupts(OnInterrupt::report, false);
    out("READY\n");
    LineReader input;
    while (true) {
        bool interrupted = false;
        const auto line = input.next(&interrupted);
        if (!line) {
            if (interrupted) continue;  // an interrupted read is not the end of input
            return 0;
        }
        if (*line == "size")
            out("SIZE " + terminal_size() + "\n");
        else if (*line == "quit")
            return 0;
        else
            out("ECHO " + *line + "\n");
    }
}

int claude_maestro(std::span<const std::string> args) {
    if (auto file = get_env("FAKE_MAESTRO_ARGS"); file && !file->empty()) {
        std::string text;
        for (const std::string& arg : args) text += arg + "\n";
        write_whole(to_path(*file), text);
    }
    if (auto file = get_env("FAKE_MAESTRO_ENV"); file && !file->empty()) {
        write_whole(
            to_path(*file),
            "cwd=" + working_directory() + "\nwindow=" +
                get_env("CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT").value_or("unset") +
                "\npath=" + get_env("PATH").value_or("") + "\n");
    }
    if (const std::string kb = env_or("FAKE_MAESTRO_STDERR_KB", ""); !kb.empty()) {
        err(std::string(static_cast<std::size_t>(std::max(0, std::atoi(kb.c_str()))) * 1024, 'e'));
    }
    if (const std::string file = env_or("FAKE_MAESTRO_OUTPUT", ""); !file.empty()) cat_file(file);
    if (const std::string folder = env_or("FAKE_MAESTRO_PIECES", ""); !folder.empty()) {
        std::vector<fs::path> pieces;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(to_path(folder), ec)) {
            if (!from_path(entry.path().filename()).starts_with("."))
                pieces.push_back(entry.path());
        }
        std::ranges::sort(pieces);
        for (const fs::path& piece : pieces) {
            sleep_seconds(env_or("FAKE_MAESTRO_PAUSE", "0"));
            cat_file(from_path(piece));
        }
    }
    return exit_code(env_or("FAKE_MAESTRO_EXIT", "0"));
}

int claude_shell(std::span<const std::string> args) {
    if (!args.empty() && args[0] == "--version") {
        out(env_or("FAKE_CLAUDE_VERSION", "1.0.0 (Claude Code)") + "\n");
        return 0;
    }
    const std::string player = required_env("FAKE_TASK_PLAYER");
    std::vector<std::string> argv = {player};
    argv.insert(argv.end(), args.begin(), args.end());
    become(to_path(player), argv);
}

// printf's "%b": the backslash escapes of echo, octal as \0NNN.
std::string expand_escapes(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case 'r':
                result += '\r';
                break;
            case 'a':
                result += '\a';
                break;
            case 'b':
                result += '\b';
                break;
            case 'f':
                result += '\f';
                break;
            case 'v':
                result += '\v';
                break;
            case '\\':
                result += '\\';
                break;
            case 'c':
                return result;  // no further output
            case '0': {
                int value = 0;
                for (int digits = 0;
                     digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                     ++digits) {
                    value = value * 8 + (text[++i] - '0');
                }
                result += static_cast<char>(value);
                break;
            }
            default:
                result += '\\';
                result += c;
        }
    }
    return result;
}

// Answers only "--version": $FAKE_VERSION_OUTPUT when set (escapes allowed), otherwise
// its own name and a version; exits with $FAKE_EXIT_CODE.
int agent_cli(const std::string& name, std::span<const std::string> args) {
    if (args.size() != 1 || args[0] != "--version") return 64;
    if (auto text = get_env("FAKE_VERSION_OUTPUT"))
        out(expand_escapes(*text));
    else
        out(name + " 1.0.0-fake\n");
    return exit_code(env_or("FAKE_EXIT_CODE", "0"));
}

// ---- gh, graphify, xdg-open ---------------------------------------------------------------

int gh(std::span<const std::string> args) {
    if (auto file = get_env("FAKE_GH_ARGS"); file && !file->empty()) {
        std::string text;
        for (const std::string& arg : args) text += arg + "\n";
        write_whole(to_path(*file), text);
    }
    out(get_env("FAKE_GH_STDOUT").value_or(""));
    err(get_env("FAKE_GH_STDERR").value_or(""));
    return exit_code(env_or("FAKE_GH_EXIT", "0"));
}

// Each step (EXTRACT for "extract", CLUSTER for "cluster-only", EXPORT for "export")
// prints $FAKE_GRAPHIFY_<STEP>_STDOUT and _STDERR and exits with _EXIT. A successful
// extract copies $FAKE_GRAPHIFY_GRAPH to <folder>/graphify-out/graph.json; a successful
// export writes $FAKE_GRAPHIFY_HTML to graphify-out/graph.html here. Every call is logged
// to $FAKE_GRAPHIFY_LOG as "<working directory><TAB><arguments>", and its PATH to
// $FAKE_GRAPHIFY_LOG.path. With $FAKE_GRAPHIFY_REMOVE_SELF, extract removes this copy.
int graphify(const std::string& name, std::span<const std::string> args) {
    if (auto log = get_env("FAKE_GRAPHIFY_LOG"); log && !log->empty()) {
        std::string joined;
        for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
        write_whole(to_path(*log), working_directory() + "\t" + joined + "\n", true);
        write_whole(to_path(*log + ".path"), get_env("PATH").value_or(""));
    }
    const std::string command = args.empty() ? std::string() : args[0];
    auto step = [&](const std::string& prefix) {
        out(get_env("FAKE_GRAPHIFY_" + prefix + "_STDOUT").value_or(""));
        err(get_env("FAKE_GRAPHIFY_" + prefix + "_STDERR").value_or(""));
        return exit_code(env_or("FAKE_GRAPHIFY_" + prefix + "_EXIT", "0"));
    };
    std::error_code ec;
    if (command == "extract") {
        const int code = step("EXTRACT");
        const std::string graph = env_or("FAKE_GRAPHIFY_GRAPH", "");
        if (code == 0 && !graph.empty() && args.size() > 1) {
            const fs::path folder = to_path(args[1]) / "graphify-out";
            fs::create_directories(folder, ec);
            fs::copy_file(to_path(graph), folder / "graph.json",
                          fs::copy_options::overwrite_existing, ec);
        }
        if (!env_or("FAKE_GRAPHIFY_REMOVE_SELF", "").empty()) {
            const fs::path self = own_executable();
            fs::remove(self.parent_path() / to_path(name + ".fake"), ec);
            // A running program cannot be removed on Windows, but it can be moved aside.
            if (!fs::remove(self, ec)) {
                fs::rename(self, self.parent_path() / to_path(name + ".removed"), ec);
            }
        }
        return code;
    }
    if (command == "cluster-only") return step("CLUSTER");
    if (command == "export") {
        const int code = step("EXPORT");
        if (code == 0) {
            fs::create_directories("graphify-out", ec);
            write_whole(fs::path("graphify-out") / "graph.html",
                        env_or("FAKE_GRAPHIFY_HTML", "<html>graph</html>"));
        }
        return code;
    }
    err("unknown command: " + command + "\n");
    return 2;
}

int parent_process_id() {
#ifdef _WIN32
    tavrino::platform::win::ScopedHandle snapshot(
        ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) return static_cast<int>(entry.th32ParentProcessID);
    }
    return 0;
#else
    return static_cast<int>(::getppid());
#endif
}

// The desktop's opener: $FAKE_OPENER_LOG gets the argument count, each argument on a line
// of its own and "parent=<pid>", written whole (through a file moved into place).
int xdg_open(std::span<const std::string> args) {
    const std::string log = required_env("FAKE_OPENER_LOG");
    std::string text = std::to_string(args.size()) + "\n";
    for (const std::string& arg : args) text += arg + "\n";
    text += "parent=" + std::to_string(parent_process_id()) + "\n";
    if (!write_whole(to_path(log + ".tmp"), text)) return 1;
    std::error_code ec;
    fs::rename(to_path(log + ".tmp"), to_path(log), ec);
    return ec ? 1 : 0;
}

// ---- A release of the program -------------------------------------------------------------

// The updater's tests serve this program with a line appended, "\n" kBannerMark "<text>\n",
// as a release; started as "tavrino", it prints <text> and a line feed. Appended bytes
// keep an executable runnable on Linux and on Windows alike.
constexpr std::string_view kBannerMark = "\nTAVRINO-FAKE-RELEASE:";

int release_banner() {
    const auto self = read_whole(own_executable());
    if (!self) return 1;
    // The last one: the mark as a literal in this program comes before what was appended.
    const std::size_t at = self->rfind(kBannerMark);
    if (at == std::string::npos) return 1;
    const std::size_t from = at + kBannerMark.size();
    const std::size_t end = self->find('\n', from);
    if (end == std::string::npos) return 1;
    out(self->substr(from, end - from) + "\n");
    return 0;
}

// ---- Children that behave as a test needs ---------------------------------------------

int print_args(std::span<const std::string> args) {
    std::string text;
    for (const std::string& arg : args) text += arg + "\n";
    out(text);
    return 0;
}

int decode_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One step an argument, "word" or "word=value", done in order:
//   out=TEXT  line=TEXT    TEXT on standard output, without / with a line feed
//   err=TEXT  errline=TEXT the same on standard error
//   hex=HEX                the bytes HEX stands for on standard output
//   env=NAME               the variable's value and a line feed, "unset" when it has none
//   cwd                    the working directory (links resolved) and a line feed
//   cat                    standard input copied to standard output, to its end
//   read                   waits for a line (or the end) of standard input
//   sleep=MS               pauses MS milliseconds
//   deaf                   survives Ctrl-C (on POSIX also SIGTERM and SIGHUP)
//   pid>>PATH              appends this process's id and a line feed to PATH
//   touch=PATH             creates PATH, empty
//   spawn [ STEPS ]        starts this program doing STEPS in the background and prints
//   spawn-session [ STEPS ]  its id and a line feed; -session: in a session of its own
//                          where the system has sessions
//   wait                   waits for everything spawned so far
//   raise=TERM|INT|KILL    ends by that signal (POSIX only; exit 70 elsewhere)
//   exit=N                 ends with code N
// At the end of the steps it exits with 0, leaving anything spawned running.
int run_steps(std::span<const std::string> steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        const std::size_t eq = step.find('=');
        const std::string word = step.starts_with("pid>>") ? "pid>>" : step.substr(0, eq);
        const std::string value = word == "pid>>"           ? step.substr(5)
                                  : eq == std::string::npos ? std::string()
                                                            : step.substr(eq + 1);
        if (word == "out") {
            out(value);
        } else if (word == "line") {
            out(value + "\n");
        } else if (word == "err") {
            err(value);
        } else if (word == "errline") {
            err(value + "\n");
        } else if (word == "hex") {
            std::string bytes;
            for (std::size_t at = 0; at + 1 < value.size(); at += 2) {
                bytes += static_cast<char>(decode_hex(value[at]) * 16 + decode_hex(value[at + 1]));
            }
            out(bytes);
        } else if (word == "env") {
            out(get_env(value).value_or("unset") + "\n");
        } else if (word == "cwd") {
            out(working_directory() + "\n");
        } else if (word == "cat") {
            copy_stdin_to_stdout();
        } else if (word == "read") {
            static LineReader input;
            (void)input.next();
        } else if (word == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(value.c_str())));
        } else if (word == "deaf") {
            survive_interrupts(OnInterrupt::ignore, true);
        } else if (word == "pid>>") {
            write_whole(to_path(value), std::to_string(process_id()) + "\n", true);
        } else if (word == "touch") {
            write_whole(to_path(value), "", true);
        } else if (word == "spawn" || word == "spawn-session") {
            // The steps between the brackets, nested brackets included.
            if (i + 1 >= steps.size() || steps[i + 1] != "[") {
                err("spawn wants [ steps ]\n");
                return 64;
            }
            std::vector<std::string> inner;
            int depth = 0;
            for (i += 2; i < steps.size(); ++i) {
                if (steps[i] == "]" && depth == 0) break;
                if (steps[i] == "[") ++depth;
                if (steps[i] == "]") --depth;
                inner.push_back(steps[i]);
            }
            const int pid = start_steps(inner, word == "spawn" ? Detach::no : Detach::session);
            out(std::to_string(pid) + "\n");
        } else if (word == "wait") {
            wait_for_started();
        } else if (word == "raise") {
#ifdef _WIN32
            return 70;
#else
            const int signal_number = value == "INT" ? SIGINT : value == "KILL" ? SIGKILL : SIGTERM;
            ::signal(signal_number, SIG_DFL);
            ::raise(signal_number);
            return 70;
#endif
        } else if (word == "exit") {
            return exit_code(value);
        } else {
            err("unknown step: " + step + "\n");
            return 64;
        }
    }
    return 0;
}

// ---- Which one to play ----------------------------------------------------------------------

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(tavrino::platform::win::narrow(wide[i]));
    ::LocalFree(wide);
    return result;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

// argv[0]'s file name, without ".exe".
std::string started_as(const std::string& argv0) {
    std::string name = from_path(to_path(argv0).filename());
    if (name.size() > 4) {
        std::string ending = name.substr(name.size() - 4);
        std::ranges::transform(ending, ending.begin(),
                               [](char c) { return static_cast<char>(std::tolower(c)); });
        if (ending == ".exe") name.resize(name.size() - 4);
    }
    return name;
}

// What a copy installed under a product's name plays: the first line of "<name>.fake"
// beside it; the name itself when there is no such file.
std::string behaviour_of(const std::string& name) {
    const fs::path sidecar = own_executable().parent_path() / to_path(name + ".fake");
    if (auto text = read_whole(sidecar)) {
        std::string first = text->substr(0, text->find_first_of("\r\n"));
        if (!first.empty()) return first;
    }
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all = arguments(argc, argv);
    const std::string name = started_as(all.empty() ? std::string() : all[0]);
    const std::span<const std::string> args = std::span(all).subspan(all.empty() ? 0 : 1);
    const std::string behaviour = behaviour_of(name);
    if (behaviour == "claude-print") return claude_print(args);
    if (behaviour == "claude-task") return claude_task(args);
    if (behaviour == "claude-pane") return claude_pane(args);
    if (behaviour == "claude-maestro") return claude_maestro(args);
    if (behaviour == "claude-shell") return claude_shell(args);
    if (behaviour == "agent-cli") return agent_cli(name, args);
    if (behaviour == "gh") return gh(args);
    if (behaviour == "graphify") return graphify(name, args);
    if (behaviour == "xdg-open") return xdg_open(args);
    if (behaviour == "tavrino") return release_banner();
    if (behaviour == "args") return print_args(args);
    if (behaviour == "steps") return run_steps(args);
    err("tavrino_fake: nothing to play as \"" + name +
        "\" (install it under a behaviour's name, or beside a <name>.fake naming one)\n");
    return 64;
}
