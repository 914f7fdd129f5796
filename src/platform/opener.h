#pragma once
// Hands an address to the desktop's default handler (the user's browser for web links).
#include <string>

#include "lib/result.h"

namespace tavrino::platform {

// Starts the desktop's opener for `address` with an argument vector (never a shell) and
// returns once it runs. The opener and whatever it starts belong to the user's session,
// not to us: they are detached, so quitting the application does not close the browser.
// Fails with the system's text when the opener cannot be started.
[[nodiscard]] Status open_with_default_handler(const std::string& address);

}  // namespace tavrino::platform
