// Settings, saved agents, task logs and chat history.
#include "db/query.h"
#include "db/redaction.h"
#include "db/stores.h"

namespace tavrino::db {

// Takes a connection and locks nothing itself, so the caller must already have exclusive use of
// it. A failed prepare, a failed step and a missing key all come back as nullopt, so callers
// cannot tell an error from an unset key.
std::optional<std::string> get_setting(Connection& conn, std::string_view key) {
    auto stmt = prepare_with(conn, "SELECT value FROM app_settings WHERE key = ?1", key);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->column_text(0);
}

Status set_setting(DbState& db, std::string_view key, std::string_view value) {
    // The result holds the lock guard, so `**writer` unwraps first the result and then the guard.
    // The lock lasts until the function returns, which covers the whole statement.
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "INSERT INTO app_settings (key, value) VALUES (?1, ?2)\n"
                   "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   key, value);
}

// Saving an id that already exists replaces its role and folder and puts its status back to
// 'working', dropping whatever set_agent_status stored before.
Status save_agent(DbState& db, std::string_view id, std::string_view role,
                  std::string_view folder) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "INSERT INTO active_agents (id, role, folder, status) VALUES (?1, ?2, ?3, "
                   "'working') ON CONFLICT(id) DO UPDATE SET role = excluded.role, folder = "
                   "excluded.folder, status = 'working'",
                   id, role, folder);
}

Status remove_agent(DbState& db, std::string_view id) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    Connection& conn = **writer;
    // Both deletes commit together or not at all: an early return skips commit, and the
    // transaction's destructor rolls back.
    auto tx = Transaction::begin(conn);
    TAVRINO_TRY(tx);
    if (auto st = execute(conn, "DELETE FROM active_agents WHERE id = ?1", id); !st) return st;
    // Also removes logs stored under a prefixed id, compared by what follows the first colon: for
    // "run1:dev", instr gives 5 and substr starts at 6, leaving "dev". Without a colon instr gives
    // 0, so the whole id is compared. The expression matches the one in idx_task_logs_suffix;
    // written differently, it could no longer use that index.
    if (auto st = execute(conn,
                          "DELETE FROM task_logs WHERE id = ?1 OR substr(id, instr(id, ':') + 1) "
                          "= ?1",
                          id);
        !st)
        return st;
    return tx->commit();
}

Result<std::vector<AgentRecord>> get_saved_agents(DbState& db) {
    // The reader connection is set to query_only, so only statements that change nothing can run
    // here. Its lock must outlast the stepping through rows below.
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader, "SELECT id, role, folder, status FROM active_agents");
    TAVRINO_TRY(stmt);
    std::vector<AgentRecord> out;
    auto st = each_row(*stmt, [&](Statement& s) {
        out.push_back({s.column_text(0), s.column_text(1), s.column_text(2), s.column_text(3)});
    });
    TAVRINO_TRY(st);
    return out;
}

// An id with no row updates nothing, which SQL does not count as an error; no agent is created.
Status set_agent_status(DbState& db, std::string_view id, std::string_view status) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer, "UPDATE active_agents SET status = ?1 WHERE id = ?2", status, id);
}

Result<std::optional<std::string>> get_agent_role(DbState& db, std::string_view id) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader, "SELECT role FROM active_agents WHERE id = ?1", id);
    TAVRINO_TRY(stmt);
    auto row = stmt->step();
    TAVRINO_TRY(row);
    // No such agent is a success holding an empty optional, kept apart from a database error.
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(stmt->column_text(0));
}

Result<std::vector<std::pair<std::string, std::string>>> list_agent_folders(DbState& db) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader, "SELECT id, folder FROM active_agents");
    TAVRINO_TRY(stmt);
    std::vector<std::pair<std::string, std::string>> out;
    auto st = each_row(*stmt, [&](Statement& s) { out.emplace_back(s.column_text(0), s.column_text(1)); });
    TAVRINO_TRY(st);
    return out;
}

Status append_task_log(DbState& db, std::string_view id, std::string_view chunk) {
    // Redact before taking the lock: the lock is shared by every writer in the process.
    std::optional<std::string> redacted = redact_secrets(chunk);
    // An empty optional means the chunk is stored as given. The view may point into `redacted`,
    // which must therefore outlive the insert.
    const std::string_view stored = redacted ? std::string_view(*redacted) : chunk;
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "INSERT INTO task_logs (id, log_chunk, created_at) VALUES (?1, ?2, "
                   "CURRENT_TIMESTAMP)",
                   id, stored);
}

Result<std::string> get_task_logs(DbState& db, std::string_view id) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    std::string log;
    // Ordered by rowid because CURRENT_TIMESTAMP counts whole seconds and could not separate
    // chunks written within the same one.
    if (auto st = append_column(**reader, log,
                                "SELECT log_chunk FROM task_logs WHERE id = ?1 ORDER BY rowid ASC",
                                id);
        !st)
        return fail(st.error());
    // Prefixed ids are tried only when the exact id gave no text, so "dev" finds "run1:dev" only
    // then. Chunks from several prefixes, such as "run1:dev" and "run2:dev", are joined in one
    // rowid sequence.
    if (log.empty()) {
        if (auto st = append_column(**reader, log,
                                    "SELECT log_chunk FROM task_logs WHERE substr(id, instr(id, "
                                    "':') + 1) = ?1 ORDER BY rowid ASC",
                                    id);
            !st)
            return fail(st.error());
    }
    return log;
}

Status save_chat_message(DbState& db, std::string_view role, std::string_view content) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer, "INSERT INTO chat_messages (role, content) VALUES (?1, ?2)", role,
                   content);
}

// Ids come from AUTOINCREMENT and keep growing, so ordering by id gives the order in which
// messages were saved.
Result<std::vector<ChatMessage>> get_chat_messages(DbState& db) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader,
                             "SELECT id, role, content, timestamp FROM chat_messages ORDER BY id ASC");
    TAVRINO_TRY(stmt);
    std::vector<ChatMessage> out;
    auto st = each_row(*stmt, [&](Statement& s) {
        out.push_back({s.column_int(0), s.column_text(1), s.column_text(2), s.column_text(3)});
    });
    TAVRINO_TRY(st);
    return out;
}

}  // namespace tavrino::db
