#pragma once
// A program in a pseudo-terminal: what an interactive agent pane runs in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/process.h"

namespace tavrino::platform {

struct PtyOptions {
    ProcessOptions process = {};  // stdin_mode is ignored: the terminal is all three streams
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
};

// The child leads a new session with the terminal as its controlling terminal, so a tree
// kill of its group reaches what it runs in the foreground, and it dies with this process.
class PtyProcess {
public:
    [[nodiscard]] static Result<std::unique_ptr<PtyProcess>> spawn(const PtyOptions& options);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    [[nodiscard]] int pid() const { return pid_; }

    // Blocking read of the terminal's output; 0 at the end (the child and everything that
    // held the terminal are gone). Safe to call from one reader thread while others write.
    [[nodiscard]] Result<std::size_t> read(char* buffer, std::size_t size);
    [[nodiscard]] Status write_all(std::string_view bytes);
    [[nodiscard]] Status resize(std::uint16_t rows, std::uint16_t cols);

    void kill_tree();
    ExitStatus wait();

private:
    PtyProcess() = default;
    int pid_ = -1;
    Descriptor master_;      // written to and resized
    Descriptor reader_;      // a second descriptor on the master for the reader thread
    std::mutex wait_mutex_;  // the reader and a killer may both wait
    std::optional<ExitStatus> status_;
};

}  // namespace tavrino::platform
