#include "db/maintenance.h"

#include <string>
#include <vector>

#include "db/file_index.h"

namespace tavrino::db {
namespace {

constexpr const char* kStaleFolders =
    "SELECT DISTINCT folder FROM squad_runs WHERE created_at < datetime('now', '-' || ?1 || ' "
    "days') AND folder NOT IN (SELECT folder FROM active_agents) AND folder NOT IN (SELECT folder "
    "FROM squad_runs WHERE created_at >= datetime('now', '-' || ?1 || ' days'))";

constexpr const char* kPruneStatements[] = {
    "DELETE FROM squad_runs WHERE created_at < datetime('now', '-' || ?1 || ' days')",
    "DELETE FROM squad_agent_runs WHERE created_at < datetime('now', '-' || ?1 || ' days')",
    "DELETE FROM chat_messages WHERE timestamp < datetime('now', '-' || ?1 || ' days')",
};

constexpr const char* kPruneTaskLogs =
    "DELETE FROM task_logs WHERE created_at < datetime('now', '-' || ?1 || ' days')";

std::vector<std::string> stale_folders(Connection& conn, std::int64_t days) {
    std::vector<std::string> folders;
    auto stmt = conn.prepare(kStaleFolders);
    if (!stmt) return folders;
    stmt->bind(1, days);
    while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        folders.push_back(stmt->column_text(0));
    }
    return folders;
}

Result<std::int64_t> delete_older(Connection& conn, const char* sql, std::int64_t days) {
    auto stmt = conn.prepare(sql);
    TAVRINO_TRY(stmt);
    stmt->bind(1, days);
    TAVRINO_TRY(stmt->run());
    return conn.changes();
}

}  // namespace

Result<std::int64_t> prune_old_logs(Connection& writer, std::uint32_t days_u32) {
    const auto days = static_cast<std::int64_t>(days_u32);
    auto tx = Transaction::begin(writer);
    TAVRINO_TRY(tx);

    const std::vector<std::string> folders = stale_folders(writer, days);

    std::int64_t removed = 0;
    for (const char* sql : kPruneStatements) {
        auto count = delete_older(writer, sql, days);
        if (!count) return fail(count.error());  // the transaction rolls back
        removed += *count;
    }
    // Logs are the least valuable rows; failing to drop them must not keep the rest.
    removed += delete_older(writer, kPruneTaskLogs, days).value_or(0);

    std::int64_t index_rows = 0;
    for (const std::string& folder : folders) {
        index_rows += clear_folder_index(writer, folder).value_or(0);
    }
    removed += index_rows;

    TAVRINO_TRY(tx->commit());

    if (index_rows > 0) (void)writer.exec("INSERT INTO file_index(file_index) VALUES('optimize')");
    (void)writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    (void)writer.exec("PRAGMA incremental_vacuum");
    return removed;
}

Status purge_all_data(Connection& writer) {
    auto tx = Transaction::begin(writer);
    TAVRINO_TRY(tx);
    for (const char* sql : {"DELETE FROM active_agents", "DELETE FROM task_logs",
                            "DELETE FROM squad_agent_runs", "DELETE FROM squad_runs",
                            "DELETE FROM chat_messages"}) {
        if (auto st = writer.exec(sql); !st) return st;
    }
    (void)writer.exec("DELETE FROM file_index");
    if (auto st = tx->commit(); !st) return st;

    (void)writer.exec("INSERT INTO file_index(file_index) VALUES('optimize')");
    (void)writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    (void)writer.exec("VACUUM");
    return {};
}

Status clear_all_agents(Connection& writer) {
    auto tx = Transaction::begin(writer);
    TAVRINO_TRY(tx);
    if (auto st = writer.exec(
            "DELETE FROM task_logs WHERE id IN (SELECT id FROM active_agents) OR substr(id, "
            "instr(id, ':') + 1) IN (SELECT id FROM active_agents)");
        !st)
        return st;
    if (auto st = writer.exec("DELETE FROM active_agents"); !st) return st;
    return tx->commit();
}

}  // namespace tavrino::db
