#pragma once
// The three operations that delete data: pruning old records, purging everything and
// clearing the saved agents. All run on the writer connection.
#include <cstdint>

#include "db/sqlite.h"

namespace tavrino::db {

inline constexpr std::uint32_t kDefaultPruneDays = 30;

// Removes squad runs, agent runs, chat messages and task logs older than `days` days,
// and the index rows of workspaces that only had old runs and no saved agent. Returns
// the number of rows removed in all.
[[nodiscard]] Result<std::int64_t> prune_old_logs(Connection& writer, std::uint32_t days);

// Deletes every record except the settings.
[[nodiscard]] Status purge_all_data(Connection& writer);

// Deletes the saved agents and their logs, whether stored under the agent id or under a
// scoped id of the form "<scope>:<agent id>".
[[nodiscard]] Status clear_all_agents(Connection& writer);

}  // namespace tavrino::db
