#pragma once
// Calls one command of the table directly: argument decoding and handler, no socket.
#include <string>

#include "runtime/command_table.h"
#include "runtime/dispatcher.h"

namespace tavrino::test {

inline Result<json> call_command(AppContext& ctx, const std::string& name, const json& args) {
    for (const CommandSpec& row : command_table()) {
        if (row.name != name) continue;
        auto decoded = decode_args(row, args);
        if (!decoded) return fail(decoded.error());
        return row.handler(ctx, *decoded);
    }
    return fail("no such command: " + name);
}

}  // namespace tavrino::test
