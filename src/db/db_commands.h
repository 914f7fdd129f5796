#pragma once
// Command handlers for stored records and data maintenance.
#include "bridge/command.h"

namespace tavrino::db {

Result<json> handle_prune_old_logs(AppContext& ctx, const Args& args);
Result<json> handle_purge_all_data(AppContext& ctx, const Args& args);
Result<json> handle_clear_all_agents(AppContext& ctx, const Args& args);

Result<json> handle_save_agent(AppContext& ctx, const Args& args);
Result<json> handle_remove_agent(AppContext& ctx, const Args& args);
Result<json> handle_get_saved_agents(AppContext& ctx, const Args& args);
Result<json> handle_get_task_logs(AppContext& ctx, const Args& args);
Result<json> handle_save_chat_message(AppContext& ctx, const Args& args);
Result<json> handle_get_chat_messages(AppContext& ctx, const Args& args);
Result<json> handle_create_squad_run(AppContext& ctx, const Args& args);
Result<json> handle_update_squad_run_status(AppContext& ctx, const Args& args);
Result<json> handle_list_squad_runs(AppContext& ctx, const Args& args);
Result<json> handle_get_active_squad_run(AppContext& ctx, const Args& args);
Result<json> handle_record_squad_agent_run(AppContext& ctx, const Args& args);
Result<json> handle_list_squad_agent_runs(AppContext& ctx, const Args& args);
Result<json> handle_get_squad_metrics_summary(AppContext& ctx, const Args& args);
Result<json> handle_export_squad_report(AppContext& ctx, const Args& args);

}  // namespace tavrino::db
