/*
 * Runs a child on the slave side of a new terminal pair and talks to it through the master.
 * spawn() opens the pair and starts the child through posix::start_child; the object then keeps
 * the pid and two descriptors on the master. Killing, waiting and forgetting go by that pid,
 * through the same registry as other children.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_support.h"
#include "platform/pty.h"

namespace tavrino::platform {
namespace {

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

Result<std::unique_ptr<PtyProcess>> PtyProcess::spawn(const PtyOptions& options) {
    int master_fd = -1;
    int slave_fd = -1;
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.cols;
    if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) return fail(error_text(errno));
    Descriptor master(master_fd);
    const Descriptor slave(slave_fd);
    ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);

    // The slave serves the child alone. A copy left open in this process would count as a writer,
    // and read() would not reach its end when the child's side closes.
    auto pid = posix::start_child(options.process, {.in = slave.get(),
                                                    .out = slave.get(),
                                                    .err = slave.get(),
                                                    .terminal_session = true});
    TAVRINO_TRY(pid);

    std::unique_ptr<PtyProcess> process(new PtyProcess());
    process->pid_ = *pid;
    process->reader_.reset(::fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
    process->master_ = std::move(master);
    return process;
}

// Drops the registry record without killing or waiting. From then on reap_adopted_orphans() may
// collect the pid, so a caller who needs the exit status calls wait() first.
PtyProcess::~PtyProcess() { posix::forget_child(pid_); }

Result<std::size_t> PtyProcess::read(char* buffer, std::size_t size) {
    while (true) {
        const ssize_t n = ::read(reader_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // EIO is how a terminal says every writer on the other side has gone.
        if (errno == EIO) return std::size_t{0};
        if (errno != EINTR) return fail(error_text(errno));
    }
}

Status PtyProcess::write_all(std::string_view bytes) { return posix::write_all(master_.get(), bytes); }

Status PtyProcess::resize(std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return fail(error_text(errno));
    return {};
}

// Leaves wait_mutex_ alone, so it can end a child that another thread is blocked on in wait().
void PtyProcess::kill_tree() {
    kill_process_tree(pid_);
}

ExitStatus PtyProcess::wait() {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    // An exit status can be collected only once, so the first caller stores it and later ones get
    // the copy.
    if (!status_) status_ = posix::wait_for_exit(pid_);
    return *status_;
}

}  // namespace tavrino::platform
