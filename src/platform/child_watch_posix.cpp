#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/child_watch.h"
#include "platform/posix_support.h"

namespace tavrino::platform {
namespace {

// Reads once from a descriptor that poll reported ready. False at end of file or on an
// error, after which the descriptor is of no further interest.
bool drain_once(int fd) {
    std::array<char, 16384> sink;
    while (true) {
        const ssize_t n = ::read(fd, sink.data(), sink.size());
        if (n > 0) return true;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Closes both ends of a pipe on scope exit.
struct WakePipe {
    int fds[2] = {-1, -1};
    WakePipe() {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
    }
    ~WakePipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
};

}  // namespace

bool child_has_ended(const Process& process) {
    if (process.pid() <= 0) return true;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOHANG | WNOWAIT) !=
           0) {
        if (errno != EINTR) return true;  // already collected, or not our child
    }
    return info.si_pid != 0;
}

void discard_pending_output(Process& process) {
    for (Stream stream : {Stream::out, Stream::err}) {
        const int fd = process.fd(stream);
        if (fd < 0) continue;
        // Bounded, so a child writing without pause cannot keep the caller here.
        for (int round = 0; round < 64; ++round) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0 || !drain_once(fd)) break;
        }
    }
}

WatchEnd watch_child(Process& process, std::stop_token stop) {
    WakePipe wake;
    const int pidfd = posix::open_pidfd(process.pid());
    {
        // The callback only writes a byte: it may run on whichever thread asks to stop.
        std::stop_callback on_stop(stop, [fd = wake.fds[1]] {
            if (fd >= 0) {
                const char byte = 1;
                ssize_t ignored = ::write(fd, &byte, 1);
                (void)ignored;
            }
        });
        std::array<pollfd, 4> entries = {{{pidfd, POLLIN, 0},
                                          {wake.fds[0], POLLIN, 0},
                                          {process.fd(Stream::out), POLLIN, 0},
                                          {process.fd(Stream::err), POLLIN, 0}}};
        while (true) {
            if (child_has_ended(process)) break;
            if (stop.stop_requested()) break;
            // Without a pidfd (old kernels) the child's end is noticed by looking again.
            const int timeout_ms = pidfd >= 0 && wake.fds[0] >= 0 ? -1 : 50;
            const int ready = ::poll(entries.data(), entries.size(), timeout_ms);
            if (ready < 0 && errno != EINTR) {
                ::poll(nullptr, 0, 50);  // no busy loop on an unexpected error
                continue;
            }
            for (std::size_t i = 2; i < entries.size(); ++i) {
                // A negative descriptor is skipped by poll: a closed pipe is not watched again.
                if (entries[i].fd >= 0 && entries[i].revents != 0 && !drain_once(entries[i].fd)) {
                    entries[i].fd = -1;
                }
            }
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    // Either may have happened first; an ended child is reported as such, which tells the
    // caller nothing is left to wait for.
    return child_has_ended(process) ? WatchEnd::child_ended : WatchEnd::stop_requested;
}

}  // namespace tavrino::platform
