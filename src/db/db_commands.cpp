#include "db/db_commands.h"

#include "db/database.h"
#include "db/maintenance.h"
#include "db/stores.h"

namespace tavrino::db {

Result<json> handle_prune_old_logs(AppContext& ctx, const Args& args) {
    // `days` wins over the older name `daysToKeep`.
    const std::uint32_t days = args.opt<std::uint32_t>("days").value_or(
        args.opt<std::uint32_t>("daysToKeep").value_or(kDefaultPruneDays));
    auto writer = ctx.db->writer.lock();
    TAVRINO_TRY(writer);
    auto removed = prune_old_logs(**writer, days);
    TAVRINO_TRY(removed);
    return json(*removed);
}

Result<json> handle_purge_all_data(AppContext& ctx, const Args&) {
    auto writer = ctx.db->writer.lock();
    TAVRINO_TRY(writer);
    TAVRINO_TRY(purge_all_data(**writer));
    return json(nullptr);
}

Result<json> handle_clear_all_agents(AppContext& ctx, const Args&) {
    auto writer = ctx.db->writer.lock();
    TAVRINO_TRY(writer);
    TAVRINO_TRY(clear_all_agents(**writer));
    return json(nullptr);
}

}  // namespace tavrino::db

// ---- Stored records ---------------------------------------------------------------------

namespace tavrino::db {
namespace {

// A store result as the command's JSON value.
template <typename T>
Result<json> to_value(Result<T> result) {
    TAVRINO_TRY(result);
    return json(std::move(*result));
}

Result<json> to_value(Status status) {
    TAVRINO_TRY(status);
    return json(nullptr);
}

std::string str(const Args& args, std::string_view key) { return args.get<std::string>(key); }

}  // namespace

Result<json> handle_save_agent(AppContext& ctx, const Args& args) {
    return to_value(save_agent(*ctx.db, str(args, "id"), str(args, "role"), str(args, "folder")));
}

Result<json> handle_remove_agent(AppContext& ctx, const Args& args) {
    return to_value(remove_agent(*ctx.db, str(args, "id")));
}

Result<json> handle_get_saved_agents(AppContext& ctx, const Args&) {
    return to_value(get_saved_agents(*ctx.db));
}

Result<json> handle_get_task_logs(AppContext& ctx, const Args& args) {
    return to_value(get_task_logs(*ctx.db, str(args, "id")));
}

Result<json> handle_save_chat_message(AppContext& ctx, const Args& args) {
    return to_value(save_chat_message(*ctx.db, str(args, "role"), str(args, "content")));
}

Result<json> handle_get_chat_messages(AppContext& ctx, const Args&) {
    return to_value(get_chat_messages(*ctx.db));
}

Result<json> handle_create_squad_run(AppContext& ctx, const Args& args) {
    const std::string id = str(args, "id"), briefing = str(args, "briefing"),
                      squad = str(args, "squadName"), branch = str(args, "branchName"),
                      folder = str(args, "folder");
    return to_value(create_squad_run(*ctx.db, {id, briefing, squad, branch, folder}));
}

Result<json> handle_update_squad_run_status(AppContext& ctx, const Args& args) {
    return to_value(update_squad_run_status(*ctx.db, str(args, "id"), str(args, "status"),
                                            args.get<double>("totalCost"),
                                            args.get<std::int64_t>("totalTokens")));
}

Result<json> handle_list_squad_runs(AppContext& ctx, const Args& args) {
    return to_value(list_squad_runs(*ctx.db, args.opt<std::int64_t>("limit"),
                                    args.opt<std::int64_t>("offset")));
}

Result<json> handle_get_active_squad_run(AppContext& ctx, const Args&) {
    auto run = get_active_squad_run(*ctx.db);
    TAVRINO_TRY(run);
    return *run ? json(**run) : json(nullptr);
}

Result<json> handle_record_squad_agent_run(AppContext& ctx, const Args& args) {
    const std::string id = str(args, "id"), run_id = str(args, "squadRunId"),
                      role = str(args, "role"), status = str(args, "status");
    return to_value(record_squad_agent_run(
        *ctx.db, {.id = id,
                  .squad_run_id = run_id,
                  .role = role,
                  .cost = args.get<double>("cost"),
                  .tokens = args.get<std::int64_t>("tokens"),
                  .status = status}));
}

Result<json> handle_list_squad_agent_runs(AppContext& ctx, const Args& args) {
    return to_value(list_squad_agent_runs(*ctx.db, str(args, "squadRunId")));
}

Result<json> handle_get_squad_metrics_summary(AppContext& ctx, const Args&) {
    return to_value(get_squad_metrics_summary(*ctx.db));
}

Result<json> handle_export_squad_report(AppContext& ctx, const Args& args) {
    return to_value(export_squad_report(*ctx.db, str(args, "id")));
}

}  // namespace tavrino::db
