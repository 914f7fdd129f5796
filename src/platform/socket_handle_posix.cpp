#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/socket_handle.h"

namespace tavrino::platform {

Result<std::intptr_t> duplicate_socket(std::intptr_t handle) {
    const int copy = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(std::strerror(errno));
    return copy;
}

void close_socket_handle(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

void keep_from_children(std::intptr_t handle) {
    // FD_CLOEXEC is the only descriptor flag there is, so it is set without reading first.
    ::fcntl(static_cast<int>(handle), F_SETFD, FD_CLOEXEC);
}

void keep_broken_pipes_from_ending_process() {
    // The signal a failed write raises is aimed at the writing thread; blocked there, it
    // stays pending and harmless, and the write reports EPIPE.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
}

}  // namespace tavrino::platform
