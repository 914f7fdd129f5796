/*
 * Runs a program for a test and lets it read output, send signals and collect the exit status, all
 * through one platform::Process. Standard output is gathered in a buffer and handed out by line,
 * while standard error is returned as raw text. Each stream has its own flag that, once set, stops
 * further reads of it.
 */
#include "support/child.h"

#include <stdexcept>

#include "platform/process.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace tavrino::test {

using platform::Stream;

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    platform::ProcessOptions options{.argv = argv};
    for (const auto& [name, value] : env) {
        // An empty value removes the variable from the child's environment, so a test cannot set
        // one to an empty string.
        if (value.empty())
            options.remove_env.push_back(name);
        else
            options.set_env[name] = value;
    }
    auto started = platform::Process::start(options);
    if (!started) {
        throw std::runtime_error("cannot start " + (argv.empty() ? std::string() : argv[0]) + ": " +
                                 started.error());
    }
    process_ = std::make_unique<platform::Process>(std::move(*started));
}

// Dropping the Process kills the child's tree and reaps it.
Child::~Child() = default;

int Child::pid() const { return process_->pid(); }

// Bytes after the newline stay in the buffer for the next call, which may return a line without
// reading. An unfinished last line is not returned when the output ends.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
            std::string line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
#ifdef _WIN32
            // A Windows program's text output ends its lines with "\r\n".
            if (line.ends_with('\r')) line.pop_back();
#endif
            return line;
        }
        if (out_ended_) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto got = process_->read_within(Stream::out, 4096, left);
        // Three outcomes to tell apart: no result ends the stream, an empty inner optional means
        // nothing arrived yet, and an empty string is the end of output.
        if (!got) {
            out_ended_ = true;
            return std::nullopt;
        }
        if (!*got) continue;  // nothing yet
        if ((*got)->empty()) {
            out_ended_ = true;
            return std::nullopt;
        }
        out_buffer_ += **got;
    }
}

void Child::signal(int sig) {
#ifdef _WIN32
    if (sig == SIGINT)
        process_->interrupt();
    else
        process_->kill_tree();
#else
    ::kill(process_->pid(), sig);
#endif
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    auto status = process_->wait_until(std::chrono::steady_clock::now() + timeout);
    if (!status) return std::nullopt;
    // Follows the shell convention: a child ended by SIGTERM, 15, gives 143.
    if (status->signal != 0) return 128 + status->signal;
    return status->code;
}

// Returns what has arrived since the previous call and stops after 100 ms without output, so call
// it after wait() to get the full text.
std::string Child::stderr_text() {
    std::string text;
    while (!err_ended_) {
        auto got = process_->read_within(Stream::err, 4096, std::chrono::milliseconds(100));
        if (!got || (*got && (*got)->empty())) {
            err_ended_ = true;
            break;
        }
        if (!*got) break;  // nothing more for now
        text += **got;
    }
    return text;
}

}  // namespace tavrino::test
