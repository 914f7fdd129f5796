// Built without GIO: there is no way to reach the desktop's notification service.
#include "platform/notifier.h"

namespace tavrino::platform {

Status show_desktop_notification(const std::string&, const std::string&,
                                 std::chrono::milliseconds) {
    return fail("esta compilação não tem notificações da área de trabalho (sem GIO)");
}

}  // namespace tavrino::platform
