#pragma once
// The application's icon (assets/icons), compiled in: the window's and the tray's image.
#include <span>

#include "platform/desktop.h"

namespace tavrino::app {

[[nodiscard]] std::span<const platform::DesktopIcon> app_icons();

}  // namespace tavrino::app
