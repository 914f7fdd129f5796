#pragma once
// The real executable started as a child process, for start-up and shutdown tests.
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(SIGKILL)
// Windows' C runtime has no name for it; Child::signal takes it as "end it at once".
#define SIGKILL 9
#endif

namespace tavrino::platform {
class Process;
}

namespace tavrino::test {

// Built on the platform layer's Process (kept out of this header, which suites that
// include X11, with its Status macro, include too).
class Child {
  public:
    // Starts `argv` with the current environment plus `env` (empty value: removed).
    // Throws when it cannot be started.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output, without its newline.
    std::optional<std::string> read_line(
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The signal itself on POSIX. On Windows SIGINT is the console's interrupt and
    // anything else (SIGTERM, SIGKILL) ends the child's tree at once.
    void signal(int sig);
    // Waits for the exit; the exit status, 128 + signal when killed, or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Everything written to standard error so far (call after wait()).
    std::string stderr_text();
    [[nodiscard]] int pid() const;

  private:
    std::unique_ptr<platform::Process> process_;
    std::string out_buffer_;
    bool out_ended_ = false;
    bool err_ended_ = false;
};

}  // namespace tavrino::test
