#pragma once
// The real executable started as a child process, for start-up and shutdown tests.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrino::test {

class Child {
public:
    // Starts `argv` with the current environment plus `env` (empty value: removed).
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output, without its newline.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void signal(int sig);
    // Waits for the exit; the exit status, 128 + signal when killed, or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Everything written to standard error so far (call after wait()).
    std::string stderr_text();
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_buffer_;
    bool reaped_ = false;
};

}  // namespace tavrino::test
