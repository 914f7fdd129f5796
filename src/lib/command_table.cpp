/*
 * Binds the names of the data maintenance commands to their handlers in one compile-time table,
 * which callers get as a read-only span over static storage, so nothing is copied or freed.
 */
#include "lib/command_table.h"

#include "db/db_commands.h"

namespace tavrino {
namespace {

using enum ArgType;
constexpr Presence optional = Presence::optional;

constexpr ArgSpec kPruneOldLogs[] = {{"days", u32, optional}, {"daysToKeep", u32, optional}};

constexpr CommandSpec kCommands[] = {
    // Data maintenance
    {"prune_old_logs", RunsOn::main, kPruneOldLogs, "number", &db::handle_prune_old_logs},
    {"purge_all_data", RunsOn::main, {}, "null", &db::handle_purge_all_data},
    {"clear_all_agents", RunsOn::main, {}, "null", &db::handle_clear_all_agents},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace tavrino
