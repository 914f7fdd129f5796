#pragma once
#include <span>

#include "bridge/command.h"

namespace tavrino {

// Every command the page can invoke. A name that is not here is unknown to the bridge.
[[nodiscard]] std::span<const CommandSpec> command_table();

}  // namespace tavrino
