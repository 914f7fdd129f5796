// On Linux the native dialogs belong to the window (the desktop module's GTK dialogs);
// browser mode falls back to the page's own.
#include "platform/dialogs.h"

namespace tavrino::platform {

std::unique_ptr<NativeDialogs> system_dialogs() { return nullptr; }

void close_system_dialogs() {}

}  // namespace tavrino::platform
