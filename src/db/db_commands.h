#pragma once
// Command handlers for data maintenance.
#include "lib/command.h"

namespace tavrino::db {

Result<json> handle_prune_old_logs(AppContext& ctx, const Args& args);
Result<json> handle_purge_all_data(AppContext& ctx, const Args& args);
Result<json> handle_clear_all_agents(AppContext& ctx, const Args& args);

}  // namespace tavrino::db
