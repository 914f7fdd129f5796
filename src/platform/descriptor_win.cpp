/*
 * Closes Windows handles that descriptors carry as ints.
 */
#include "platform/descriptor.h"
#include "platform/win_support.h"

namespace tavrino::platform {

void close_descriptor(int fd) noexcept {
    // Moved-from descriptors hold -1, skipped here.
    if (fd >= 0) ::CloseHandle(win::to_handle(fd));
}

}  // namespace tavrino::platform
