#include "db/database.h"

#include "db/maintenance.h"
#include "platform/app_data_dir.h"
#include "platform/path_text.h"

namespace tavrino::db {
namespace {

constexpr const char* kWriterSettings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA auto_vacuum = INCREMENTAL;"
    "PRAGMA cache_size = -64000;"
    "PRAGMA temp_store = MEMORY;";

constexpr const char* kReaderSettings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA query_only = ON;"
    "PRAGMA cache_size = -64000;"
    "PRAGMA temp_store = MEMORY;";

constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS active_agents ("
    "id TEXT PRIMARY KEY, "
    "role TEXT NOT NULL, "
    "folder TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'working')",

    "CREATE TABLE IF NOT EXISTS task_logs ("
    "id TEXT, "
    "log_chunk TEXT, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS chat_messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "role TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "timestamp DATETIME DEFAULT CURRENT_TIMESTAMP)",

    "CREATE VIRTUAL TABLE IF NOT EXISTS file_index USING fts5(path, content)",

    "CREATE TABLE IF NOT EXISTS squad_runs ("
    "id TEXT PRIMARY KEY, "
    "briefing TEXT NOT NULL, "
    "squad_name TEXT NOT NULL, "
    "branch_name TEXT NOT NULL, "
    "folder TEXT NOT NULL, "
    "total_cost REAL NOT NULL DEFAULT 0.0, "
    "total_tokens INTEGER NOT NULL DEFAULT 0, "
    "status TEXT NOT NULL DEFAULT 'running', "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS squad_agent_runs ("
    "id TEXT PRIMARY KEY, "
    "squad_run_id TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "cost REAL NOT NULL DEFAULT 0.0, "
    "tokens INTEGER NOT NULL DEFAULT 0, "
    "status TEXT NOT NULL DEFAULT 'completed', "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "FOREIGN KEY (squad_run_id) REFERENCES squad_runs(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)",
};

constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_task_logs_id ON task_logs(id);"
    "CREATE INDEX IF NOT EXISTS idx_task_logs_suffix ON task_logs(substr(id, instr(id, ':') + 1));"
    "CREATE INDEX IF NOT EXISTS idx_task_logs_created ON task_logs(created_at);"
    "CREATE INDEX IF NOT EXISTS idx_squad_agent_runs_squad ON squad_agent_runs(squad_run_id);"
    "CREATE INDEX IF NOT EXISTS idx_squad_agent_runs_created ON squad_agent_runs(created_at);"
    "CREATE INDEX IF NOT EXISTS idx_squad_runs_metrics ON squad_runs(status, total_cost, "
    "total_tokens);"
    "CREATE INDEX IF NOT EXISTS idx_squad_agent_runs_metrics ON squad_agent_runs(status, role, "
    "cost, tokens);"
    "CREATE INDEX IF NOT EXISTS idx_squad_runs_created ON squad_runs(created_at DESC);"
    "CREATE INDEX IF NOT EXISTS idx_squad_runs_active ON squad_runs(created_at DESC) WHERE "
    "status = 'running';"
    "CREATE INDEX IF NOT EXISTS idx_chat_messages_timestamp ON chat_messages(timestamp);";

// True when `PRAGMA table_info(<table>)` lists `column`. A failed query is an error; a
// row whose name cannot be read simply does not match, so the caller adds the column
// and a later run sees it — the migration stays idempotent either way.
Result<bool> has_column(Connection& conn, std::string_view table_info_sql,
                        std::string_view column) {
    auto stmt = conn.prepare(table_info_sql);
    TAVRINO_TRY(stmt);
    while (true) {
        auto row = stmt->step();
        TAVRINO_TRY(row);
        if (!*row) return false;
        if (stmt->column_text(1) == column) return true;
    }
}

// Runs `body` inside BEGIN DEFERRED ... COMMIT; any failure rolls back.
template <typename Body>
Status in_transaction(Connection& conn, Body&& body) {
    auto tx = Transaction::begin(conn);
    TAVRINO_TRY(tx);
    if (auto st = body(); !st) return st;  // the destructor rolls back
    return tx->commit();
}

}  // namespace

Status run_migrations(Connection& conn) {
    auto version = conn.query_int("PRAGMA user_version");
    std::int64_t v = version ? *version : 0;

    if (v < 1) {
        auto st = in_transaction(conn, [&]() -> Status {
            auto present = has_column(conn, "PRAGMA table_info(active_agents)", "status");
            TAVRINO_TRY(present);
            if (!*present) {
                if (auto e = conn.exec("ALTER TABLE active_agents ADD COLUMN status TEXT NOT "
                                       "NULL DEFAULT 'working'");
                    !e)
                    return e;
            }
            return conn.exec("PRAGMA user_version = 1;");
        });
        if (!st) return st;
    }
    if (v > 1) return {};

    return in_transaction(conn, [&]() -> Status {
        auto present = has_column(conn, "PRAGMA table_info(task_logs)", "created_at");
        TAVRINO_TRY(present);
        if (!*present) {
            if (auto e = conn.exec("ALTER TABLE task_logs ADD COLUMN created_at DATETIME"); !e)
                return e;
            // Old rows get the migration time so that the next prune keeps them.
            if (auto e = conn.exec(
                    "UPDATE task_logs SET created_at = CURRENT_TIMESTAMP WHERE created_at IS NULL");
                !e)
                return e;
        }
        return conn.exec("PRAGMA user_version = 2;");
    });
}

Result<std::unique_ptr<DbState>> open_database(const std::filesystem::path& directory) {
    // Task logs hold whatever agents printed: the folder and the files are the user's alone.
    platform::prepare_private_dir(directory);
    const std::filesystem::path file = directory / kDatabaseFileName;
    // SQLite takes the name in UTF-8 on every system.
    const std::string path = platform::path_bytes(file);
    // SQLite gives the write-ahead log and its index the database file's permissions, so a
    // file that is owner-only from its creation keeps them so too; files an older version
    // left readable by everyone are tightened here.
    platform::make_private_file(file, platform::PrivateFile::create);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        platform::make_private_file(std::filesystem::path(file) += suffix,
                                    platform::PrivateFile::existing_only);
    }

    auto writer = Connection::open(path);
    TAVRINO_TRY(writer);
    TAVRINO_TRY(writer->exec(kWriterSettings));
    for (const char* create : kCreateTables) {
        TAVRINO_TRY(writer->exec(create));
    }

    // Files made before incremental auto-vacuum are converted once by a full VACUUM;
    // new files already have it, as the setting precedes their first table.
    auto auto_vacuum = writer->query_int("PRAGMA auto_vacuum");
    if (!auto_vacuum || *auto_vacuum != 2) {
        (void)writer->exec("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;");
    }

    TAVRINO_TRY(run_migrations(*writer));
    TAVRINO_TRY(writer->exec(kCreateIndexes));
    (void)writer->exec("UPDATE squad_runs SET status = 'interrupted' WHERE status = 'running'");
    (void)prune_old_logs(*writer, kDefaultPruneDays);

    auto reader = Connection::open(path);
    TAVRINO_TRY(reader);
    TAVRINO_TRY(reader->exec(kReaderSettings));

    return std::make_unique<DbState>(std::move(*writer), std::move(*reader));
}

std::vector<std::string> recover_after_crash(Connection& writer) {
    (void)writer.exec("UPDATE active_agents SET status = 'interrupted' WHERE status = 'working'");
    (void)writer.exec("UPDATE squad_runs SET status = 'interrupted' WHERE status = 'running'");

    std::vector<std::string> folders;
    auto stmt = writer.prepare(
        "SELECT DISTINCT folder FROM active_agents UNION SELECT DISTINCT folder FROM squad_runs");
    if (!stmt) return folders;
    while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        folders.push_back(stmt->column_text(0));
    }
    return folders;
}

}  // namespace tavrino::db
