#pragma once
// Desktop notifications: a short message in the desktop's notification area.
#include <chrono>
#include <string>

#include "lib/result.h"

namespace tavrino::platform {

// Shows `title` and `body` as plain text (nothing in them is read as markup) for about
// `display`. Fails with a reason when no notification service can be reached.
[[nodiscard]] Status show_desktop_notification(const std::string& title, const std::string& body,
                                               std::chrono::milliseconds display);

}  // namespace tavrino::platform
