#include <unistd.h>

#include "platform/descriptor.h"

namespace tavrino::platform {

void close_descriptor(int fd) noexcept {
    // Not retried after EINTR: on Linux the descriptor is released even then, and a retry
    // could close one another thread has just been given.
    if (fd >= 0) ::close(fd);
}

}  // namespace tavrino::platform
