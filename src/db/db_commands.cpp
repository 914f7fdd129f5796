#include "db/db_commands.h"

#include "db/database.h"
#include "db/maintenance.h"

namespace tavrino::db {

Result<json> handle_prune_old_logs(AppContext& ctx, const Args& args) {
    // `days` wins over the older name `daysToKeep`.
    const std::uint32_t days = args.opt<std::uint32_t>("days").value_or(
        args.opt<std::uint32_t>("daysToKeep").value_or(kDefaultPruneDays));
    auto writer = ctx.db->writer.lock();
    if (!writer) return fail(writer.error());
    auto removed = prune_old_logs(**writer, days);
    if (!removed) return fail(removed.error());
    return json(*removed);
}

Result<json> handle_purge_all_data(AppContext& ctx, const Args&) {
    auto writer = ctx.db->writer.lock();
    if (!writer) return fail(writer.error());
    if (auto st = purge_all_data(**writer); !st) return fail(st.error());
    return json(nullptr);
}

Result<json> handle_clear_all_agents(AppContext& ctx, const Args&) {
    auto writer = ctx.db->writer.lock();
    if (!writer) return fail(writer.error());
    if (auto st = clear_all_agents(**writer); !st) return fail(st.error());
    return json(nullptr);
}

}  // namespace tavrino::db
