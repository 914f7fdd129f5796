#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix_support.h"
#include "platform/pty.h"

namespace tavrino::platform {
namespace {

std::string error_text(int error) { return std::strerror(error); }

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

Result<std::unique_ptr<PtyProcess>> PtyProcess::spawn(const PtyOptions& options) {
    posix::ChildStart tracking(posix::ChildStart::Kind::tree);
    std::vector<std::string> env = posix::child_environment(options.process);
    tracking.mark(env);
    auto program = posix::resolve_program(options.process, env);
    if (!program) return fail(program.error());
    std::vector<char*> argv;
    for (const std::string& arg : options.process.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = options.process.cwd.string();

    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.cols;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return fail(error_text(errno));
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(master);
        ::close(slave);
        return fail(error_text(error));
    }
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        ::close(master);
        ::close(slave);
        ::close(report[0]);
        ::close(report[1]);
        return fail(error_text(error));
    }
    if (pid == 0) {
        auto die = [&](int error) {
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        };
        tracking.enter_cgroup_in_child();
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (ioctl(slave, TIOCSCTTY, 0) != 0) die(errno);
        if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) die(errno);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) die(errno);
        posix::close_inherited_descriptors_on_exec();
        execve(program->c_str(), argv.data(), envp.data());
        die(errno);
    }

    tracking.started(pid);
    ::close(slave);
    ::close(report[1]);
    const int child_error = posix::exec_failure(report[0], pid);
    if (child_error != 0) {
        posix::forget_child(pid);
        ::close(master);
        return fail(error_text(child_error));
    }

    std::unique_ptr<PtyProcess> process(new PtyProcess());
    process->pid_ = pid;
    process->master_ = master;
    process->reader_ = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
    return process;
}

PtyProcess::~PtyProcess() {
    close_fd(master_);
    close_fd(reader_);
    posix::forget_child(pid_);
}

Result<std::size_t> PtyProcess::read(char* buffer, std::size_t size) {
    while (true) {
        const ssize_t n = ::read(reader_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // EIO is how a terminal says every writer on the other side has gone.
        if (errno == EIO) return std::size_t{0};
        if (errno != EINTR) return fail(error_text(errno));
    }
}

Status PtyProcess::write_all(std::string_view bytes) { return posix::write_all(master_, bytes); }

Status PtyProcess::resize(std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) return fail(error_text(errno));
    return {};
}

void PtyProcess::kill_tree() {
    kill_process_tree(pid_);
}

ExitStatus PtyProcess::wait() {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    if (!status_) status_ = posix::wait_for_exit(pid_);
    return *status_;
}

}  // namespace tavrino::platform
