#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/opener.h"
#include "platform/posix_support.h"

namespace tavrino::platform {
namespace {

// The middle process: a session of its own, and the opener as its child, which it
// leaves behind at once. Only calls that are safe after fork in a threaded process.
[[noreturn]] void run_opener(int report_fd, int null_fd, const std::string& program,
                             std::vector<char*>& argv, std::vector<char*>& envp) {
    setsid();
    const pid_t opener = fork();
    if (opener != 0) _exit(opener < 0 ? 127 : 0);
    auto die = [&](int error) {
        ssize_t ignored = ::write(report_fd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    };
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (null_fd < 0) die(ENOENT);
    if (dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) die(errno);
    posix::close_inherited_descriptors_on_exec();
    execve(program.c_str(), argv.data(), envp.data());
    die(errno);
    _exit(127);
}

}  // namespace

Status open_with_default_handler(const std::string& address) {
    // xdg-open picks the handler the user chose in their desktop; the address is one
    // argument of its own. What it starts is the user's, not part of a tree of ours.
    const ProcessOptions options{.argv = {"xdg-open", address}, .remove_env = {posix::kTreeVariable}};
    std::vector<std::string> env_text = posix::child_environment(options);
    auto program = posix::resolve_program(options, env_text);
    if (!program) return fail("xdg-open: " + program.error());

    std::vector<char*> argv;
    for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(std::string("xdg-open: ") + std::strerror(errno));
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    // Two forks: the middle process leaves at once, so the opener is not our child and
    // is not stopped with the things we started. Meanwhile we are no child subreaper,
    // or the opener would be re-parented to us all the same.
    pid_t middle = -1;
    int fork_error = 0;
    ExitStatus middle_status;
    posix::without_subreaper([&] {
        posix::ChildStart tracking(posix::ChildStart::Kind::waited);
        middle = fork();
        if (middle < 0) {
            fork_error = errno;
            return;
        }
        if (middle == 0) run_opener(report[1], null_fd, *program, argv, envp);
        tracking.started(middle);
        ::close(report[1]);
        if (null_fd >= 0) ::close(null_fd);
        middle_status = posix::wait_for_exit(middle);
        posix::forget_child(middle);
        // The middle led a session of its own, which the opener is in.
        posix::release_session(middle);
    });
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        if (null_fd >= 0) ::close(null_fd);
        return fail(std::string("xdg-open: ") + std::strerror(fork_error));
    }

    // The pipe closes when the opener's exec succeeds; an errno arrives when it failed.
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        return fail(std::string("xdg-open: ") + std::strerror(child_error));
    }
    if (!middle_status.success()) return fail("xdg-open: não foi possível iniciar o processo");
    return {};
}

}  // namespace tavrino::platform
