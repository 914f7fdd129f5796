#pragma once
// Record-level reads and writes. Each operation locks the one connection it uses for its
// whole duration: writes on the writer, listings and reports on the query-only reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/records.h"

namespace tavrino::db {

// ---- Settings (key/value text) ---------------------------------------------------------
// Nothing when the key is missing and also when the read fails: a setting that cannot be
// read is a setting left at its default.
[[nodiscard]] std::optional<std::string> get_setting(Connection& conn, std::string_view key);
[[nodiscard]] Status set_setting(DbState& db, std::string_view key, std::string_view value);

// ---- Saved agents -----------------------------------------------------------------------
[[nodiscard]] Status save_agent(DbState& db, std::string_view id, std::string_view role,
                                std::string_view folder);
// Removes the agent and its logs (under its id or a scoped id), all or nothing.
[[nodiscard]] Status remove_agent(DbState& db, std::string_view id);
[[nodiscard]] Result<std::vector<AgentRecord>> get_saved_agents(DbState& db);
[[nodiscard]] Status set_agent_status(DbState& db, std::string_view id, std::string_view status);
[[nodiscard]] Result<std::optional<std::string>> get_agent_role(DbState& db, std::string_view id);
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> list_agent_folders(
    DbState& db);

// ---- Task logs --------------------------------------------------------------------------
// Redacts, then inserts. Blocking: callers run it on the blocking pool, never on the
// async runtime's own threads.
[[nodiscard]] Status append_task_log(DbState& db, std::string_view id, std::string_view chunk);
// The whole log under the bare id; when there is none, the log stored under scoped ids
// ("<scope>:<id>").
[[nodiscard]] Result<std::string> get_task_logs(DbState& db, std::string_view id);

// ---- Chat history -----------------------------------------------------------------------
[[nodiscard]] Status save_chat_message(DbState& db, std::string_view role,
                                       std::string_view content);
[[nodiscard]] Result<std::vector<ChatMessage>> get_chat_messages(DbState& db);

// ---- Squad runs -------------------------------------------------------------------------
struct NewSquadRun {
    std::string_view id, briefing, squad_name, branch_name, folder;
};
[[nodiscard]] Status create_squad_run(DbState& db, const NewSquadRun& run);
[[nodiscard]] Status update_squad_run_status(DbState& db, std::string_view id,
                                             std::string_view status, double total_cost,
                                             std::int64_t total_tokens);
// limit: absent 100, clamped to [1, 1000]; offset: absent or below 1 gives 0.
[[nodiscard]] Result<std::vector<SquadRun>> list_squad_runs(DbState& db,
                                                            std::optional<std::int64_t> limit,
                                                            std::optional<std::int64_t> offset);
[[nodiscard]] Result<std::optional<SquadRun>> get_active_squad_run(DbState& db);
struct NewSquadAgentRun {
    std::string_view id, squad_run_id, role;
    double cost = 0.0;
    std::int64_t tokens = 0;
    std::string_view status;
};
[[nodiscard]] Status record_squad_agent_run(DbState& db, const NewSquadAgentRun& run);
[[nodiscard]] Result<std::vector<SquadAgentRun>> list_squad_agent_runs(DbState& db,
                                                                       std::string_view run_id);
[[nodiscard]] Result<MetricsSummary> get_squad_metrics_summary(DbState& db);
[[nodiscard]] Result<std::vector<std::string>> completed_squad_branches(DbState& db);

// The Markdown report of one run: header, briefing, agent table and logs.
[[nodiscard]] Result<std::string> export_squad_report(DbState& db, std::string_view id);

}  // namespace tavrino::db
