// The database file: migrations of older files, start-up repair, and the three
// maintenance operations, on real SQLite files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/maintenance.h"
#include "support/temp_dir.h"

namespace tavrino::db {
namespace {

using test::TempDir;

// Opens the file without open_database, so no schema or migration touches it and a test can lay
// out an older file by hand. The folder is made first because SQLite creates a missing file but
// not its parent directory.
Connection open_raw(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto conn = Connection::open((dir / kDatabaseFileName).string());
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void exec(Connection& conn, const std::string& sql) {
    auto st = conn.exec(sql);
    ASSERT_TRUE(st.has_value()) << sql << ": " << st.error();
}

// A failed query yields -1, which no row count can equal, so the caller's comparison fails as
// well.
std::int64_t count(Connection& conn, const std::string& sql) {
    auto n = conn.query_int(sql);
    EXPECT_TRUE(n.has_value()) << sql << ": " << (n ? "" : n.error());
    return n.value_or(-1);
}

// Collects the first column of each row. A step that fails ends the loop just like the last row
// does, so an error shows up as a shorter list.
std::vector<std::string> texts(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    while (stmt && stmt->step().value_or(false)) out.push_back(stmt->column_text(0));
    return out;
}

bool has_column(Connection& conn, const std::string& table, const std::string& column) {
    for (const auto& name : texts(conn, "SELECT name FROM pragma_table_info('" + table + "')")) {
        if (name == column) return true;
    }
    return false;
}

// Returns null on failure after recording the error text, so callers check the pointer before
// using it.
std::unique_ptr<DbState> open_ok(const std::filesystem::path& dir) {
    auto state = open_database(dir);
    EXPECT_TRUE(state.has_value()) << (state ? "" : state.error());
    return state ? std::move(*state) : nullptr;
}

// ---- Migrations ------------------------------------------------------------------------

struct LegacyFile {
    // Also becomes the suffix of the generated test name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    const char* schema;  // tables as an older release created them
    // Written into the file before open_database sees it; expected_version is what must stand
    // there afterwards.
    int user_version;
    int expected_version;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const LegacyFile& c, std::ostream* os) { *os << c.name; }

class MigrationTest : public testing::TestWithParam<LegacyFile> {};

TEST_P(MigrationTest, OpensAndEndsWithBothColumns) {
    TempDir tmp;
    {
        // The inner block ends the raw connection before open_database works on the same file.
        Connection legacy = open_raw(tmp.path());
        exec(legacy, GetParam().schema);
        // Names only the columns that all three layouts share, so one statement fits each of them.
        exec(legacy, "INSERT INTO task_logs (id, log_chunk) VALUES ('t1', 'old output')");
        exec(legacy, "PRAGMA user_version = " + std::to_string(GetParam().user_version));
    }
    auto state = open_ok(tmp.path());
    ASSERT_NE(state, nullptr);
    {
    // The lock lives in its own block because it refers to a connection owned by state, which is
    // reset further down.
    auto writer = state->writer.lock();
    ASSERT_TRUE(writer.has_value());
    Connection& conn = **writer;
    EXPECT_EQ(count(conn, "PRAGMA user_version"), GetParam().expected_version);
    EXPECT_TRUE(has_column(conn, "active_agents", "status"));
    // SQLite can't add a column with a CURRENT_TIMESTAMP default to a table that holds rows, so
    // the migration has to give the old row its time in another way. The next check needs that
    // value to be set.
    EXPECT_TRUE(has_column(conn, "task_logs", "created_at"));
    // The old row survived the same-day prune that runs at every start.
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM task_logs WHERE id = 't1' AND created_at IS NOT NULL"),
              1);
    EXPECT_EQ(count(conn, "PRAGMA auto_vacuum"), 2);
    }

    // Opening again changes nothing: the migrations are idempotent.
    state.reset();
    auto again = open_ok(tmp.path());
    ASSERT_NE(again, nullptr);
}

// The two version 0 layouts differ in whether the columns exist, so the version number alone can't
// tell a migration what to add: adding a column that is already there is an error in SQLite. The
// version 1 layout has status but lacks created_at.
INSTANTIATE_TEST_SUITE_P(
    LegacyFiles, MigrationTest,
    testing::Values(
        LegacyFile{"version0_without_columns",
                   "CREATE TABLE active_agents (id TEXT PRIMARY KEY, role TEXT NOT NULL, folder "
                   "TEXT NOT NULL);"
                   "CREATE TABLE task_logs (id TEXT, log_chunk TEXT);",
                   0, 2},
        LegacyFile{"version0_with_columns",
                   "CREATE TABLE active_agents (id TEXT PRIMARY KEY, role TEXT NOT NULL, folder "
                   "TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'working');"
                   "CREATE TABLE task_logs (id TEXT, log_chunk TEXT, created_at DATETIME DEFAULT "
                   "CURRENT_TIMESTAMP);",
                   0, 2},
        LegacyFile{"version1_without_created_at",
                   "CREATE TABLE active_agents (id TEXT PRIMARY KEY, role TEXT NOT NULL, folder "
                   "TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'working');"
                   "CREATE TABLE task_logs (id TEXT, log_chunk TEXT);",
                   1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Migrations, NewerVersionIsLeftAlone) {
    TempDir tmp;
    {
        Connection newer = open_raw(tmp.path());
        // 5 is above the 2 that the migrations end at. Writing a lower number back would make a
        // newer release repeat steps this file has already had.
        exec(newer, "PRAGMA user_version = 5");
    }
    auto state = open_ok(tmp.path());
    ASSERT_NE(state, nullptr);
    auto writer = state->writer.lock();
    EXPECT_EQ(count(**writer, "PRAGMA user_version"), 5);
}

TEST(Database, FreshFileGetsSchemaAndQueryOnlyReader) {
    TempDir tmp;
    // Neither folder exists yet, so opening must create the whole path.
    auto state = open_ok(tmp.path() / "nested" / "com.velmor.tavrino");
    ASSERT_NE(state, nullptr);
    {
        auto writer = state->writer.lock();
        EXPECT_EQ(count(**writer, "PRAGMA user_version"), kSchemaVersion);
        EXPECT_EQ(texts(**writer, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
        // SQLite keeps this setting per connection, not in the file, so it has to be asked on the
        // writer itself.
        EXPECT_EQ(count(**writer, "PRAGMA foreign_keys"), 1);
        // Indexes SQLite makes for primary keys are named sqlite_autoindex and don't match the
        // pattern. The number has to follow when the schema gains or loses an idx_ index.
        EXPECT_EQ(count(**writer,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
                  10);
    }
    auto reader = state->reader.lock();
    ASSERT_TRUE(reader.has_value());
    // The statement is valid and PurgeKeepsSettingsAndEmptiesEverythingElse runs the same form on
    // the writer, so the failure comes from the reader refusing writes.
    auto write = (*reader)->exec("INSERT INTO app_settings (key, value) VALUES ('k', 'v')");
    EXPECT_FALSE(write.has_value());
}

TEST(Database, UnopenableFileFailsWithSqliteText) {
    TempDir tmp;
    // A directory where the database file should be.
    std::filesystem::create_directories(tmp.path() / kDatabaseFileName);
    auto state = open_database(tmp.path());
    ASSERT_FALSE(state.has_value());
    EXPECT_FALSE(state.error().empty());
}

TEST(Database, CrashRecoveryMarksInterruptedAndListsEachFolderOnce) {
    TempDir tmp;
    {
        auto state = open_ok(tmp.path());
        // Declared after state, so it is released before state is destroyed at the end of the
        // block. The rows then stay in the file as an interrupted session would leave them.
        auto writer = state->writer.lock();
        // Two working agents share a folder and a third is done, which tests both the removal of
        // duplicate folders and that finished agents keep their status.
        exec(**writer,
             "INSERT INTO active_agents (id, role, folder, status) VALUES "
             "('a1', 'dev', '/ws/one', 'working'), ('a2', 'qa', '/ws/one', 'working'), "
             "('a3', 'dev', '/ws/two', 'done')");
        // No status is given, so the run starts from the column's default and the next opening has
        // to change it.
        exec(**writer,
             "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder) VALUES "
             "('r1', 'b', 's', 'squad-run-r1', '/ws/one')");
    }
    auto state = open_ok(tmp.path());
    auto writer = state->writer.lock();
    // Opening alone already repairs squad runs; agents are repaired by the recovery step.
    EXPECT_EQ(count(**writer, "SELECT COUNT(*) FROM squad_runs WHERE status = 'interrupted'"), 1);
    // The list covers the folders of all saved agents, not only the repaired ones: /ws/two is in
    // it though its one agent was done.
    std::vector<std::string> folders = recover_after_crash(**writer);
    EXPECT_EQ(count(**writer, "SELECT COUNT(*) FROM active_agents WHERE status = 'interrupted'"), 2);
    EXPECT_EQ(count(**writer, "SELECT COUNT(*) FROM active_agents WHERE status = 'done'"), 1);
    EXPECT_EQ(folders, (std::vector<std::string>{"/ws/one", "/ws/two"}));
}

// ---- Maintenance -----------------------------------------------------------------------

class Maintenance : public testing::Test {
protected:
    void SetUp() override {
        state_ = open_ok(tmp_.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // state_ without a check.
        ASSERT_NE(state_, nullptr);
    }
    // Takes the lock on the first call and keeps it in lock_ for the rest of the test, so the
    // returned reference stays valid and later calls don't lock again.
    Connection& writer() {
        if (!lock_) lock_.emplace(std::move(*state_->writer.lock()));
        return *lock_.value();
    }

    // Members are destroyed in reverse order: first the lock, then the state it refers to, then
    // the temporary folder that holds the file. Reordering them would break this.
    TempDir tmp_;
    std::unique_ptr<DbState> state_;
    std::optional<Guarded<Connection>::Lock> lock_;
};

TEST_F(Maintenance, PruneRemovesOldRowsAndIndexOfAbandonedFoldersOnly) {
    Connection& db = writer();
    // SQL text, not a value: SQLite evaluates it inside each INSERT, in UTC like
    // CURRENT_TIMESTAMP. 31 days lies just past the limit of 30 used below.
    const std::string old = "datetime('now', '-31 days')";
    // Old runs in four folders; /ws/kept still has a saved agent, /ws/recent a new run.
    exec(db, "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder, created_at) "
             "VALUES ('r1', 'b', 's', 'x', '/ws/stale/', " + old + "), "
             "('r2', 'b', 's', 'x', '/ws/kept', " + old + "), "
             "('r3', 'b', 's', 'x', '/ws/recent', " + old + "), "
             "('r4', 'b', 's', 'x', '/ws/a_b%c', " + old + "), "
             "('r5', 'b', 's', 'x', '/ws/recent', CURRENT_TIMESTAMP)");
    // ar1 is old but belongs to the recent run r5, so it must go by its own age. The old runs have
    // no agent runs, so no cascade blurs the expected total.
    exec(db, "INSERT INTO squad_agent_runs (id, squad_run_id, role, created_at) VALUES "
             "('ar1', 'r5', 'dev', " + old + "), ('ar2', 'r5', 'dev', CURRENT_TIMESTAMP)");
    exec(db, "INSERT INTO chat_messages (role, content, timestamp) VALUES ('user', 'old', " + old +
                 "), ('user', 'new', CURRENT_TIMESTAMP)");
    exec(db, "INSERT INTO task_logs (id, log_chunk, created_at) VALUES ('t', 'old', " + old +
                 "), ('t', 'new', CURRENT_TIMESTAMP)");
    exec(db, "INSERT INTO active_agents (id, role, folder) VALUES ('a', 'dev', '/ws/kept')");
    // The run stored /ws/stale/ with a slash, yet the folder's own row and children behind either
    // separator must match. Stale-sibling and stalemate share only the prefix. As a LIKE pattern,
    // a_b%c would also match aXbYc, so the folder name has to be compared literally; a_b%cd is a
    // longer name and stays.
    exec(db, "INSERT INTO file_index (path, content) VALUES "
             "('/ws/stale', 'x'), ('/ws/stale/a.ts', 'x'), ('/ws/stale\\b.ts', 'x'), "
             "('/ws/stale-sibling/c.ts', 'x'), ('/ws/stalemate.ts', 'x'), "
             "('/ws/kept/d.ts', 'x'), ('/ws/recent/e.ts', 'x'), "
             "('/ws/a_b%c/f.ts', 'x'), ('/ws/aXbYc/g.ts', 'x'), ('/ws/a_b%cd/h.ts', 'x')");

    auto removed = prune_old_logs(db, 30);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    // 4 old runs + 1 old agent run + 1 message + 1 log + 3 index rows of /ws/stale
    // + 1 of /ws/a_b%c.
    EXPECT_EQ(*removed, 4 + 1 + 1 + 1 + 3 + 1);
    // /ws/kept and /ws/recent lose their old runs but keep their index rows. The order is by
    // bytes, where X comes before the underscore.
    EXPECT_EQ(texts(db, "SELECT path FROM file_index ORDER BY path"),
              (std::vector<std::string>{"/ws/aXbYc/g.ts", "/ws/a_b%cd/h.ts", "/ws/kept/d.ts",
                                        "/ws/recent/e.ts", "/ws/stale-sibling/c.ts",
                                        "/ws/stalemate.ts"}));
    EXPECT_EQ(texts(db, "SELECT id FROM squad_runs"), (std::vector<std::string>{"r5"}));
    EXPECT_EQ(texts(db, "SELECT content FROM chat_messages"), (std::vector<std::string>{"new"}));
    EXPECT_EQ(texts(db, "SELECT log_chunk FROM task_logs"), (std::vector<std::string>{"new"}));
    EXPECT_EQ(texts(db, "SELECT id FROM squad_agent_runs"), (std::vector<std::string>{"ar2"}));

    // Nothing is old any more.
    EXPECT_EQ(prune_old_logs(db, 30).value_or(-1), 0);
}

TEST_F(Maintenance, DeletingARunCascadesToItsAgentRuns) {
    Connection& db = writer();
    exec(db, "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder) VALUES "
             "('r1', 'b', 's', 'x', '/ws')");
    exec(db, "INSERT INTO squad_agent_runs (id, squad_run_id, role) VALUES ('a1', 'r1', 'dev')");
    // Works only while foreign_keys is on for this connection; with it off, SQLite would leave the
    // agent run without its parent.
    exec(db, "DELETE FROM squad_runs WHERE id = 'r1'");
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM squad_agent_runs"), 0);
}

TEST_F(Maintenance, PurgeKeepsSettingsAndEmptiesEverythingElse) {
    Connection& db = writer();
    // This row must survive, while each of the six tables checked below gets one row so that a
    // count of 0 proves a deletion.
    exec(db, "INSERT INTO app_settings (key, value) VALUES ('effort', 'high')");
    exec(db, "INSERT INTO active_agents (id, role, folder) VALUES ('a', 'dev', '/ws')");
    exec(db, "INSERT INTO task_logs (id, log_chunk) VALUES ('a', 'x')");
    exec(db, "INSERT INTO chat_messages (role, content) VALUES ('user', 'hi')");
    exec(db, "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder) VALUES "
             "('r1', 'b', 's', 'x', '/ws')");
    exec(db, "INSERT INTO squad_agent_runs (id, squad_run_id, role) VALUES ('a1', 'r1', 'dev')");
    exec(db, "INSERT INTO file_index (path, content) VALUES ('/ws/a', 'x')");

    ASSERT_TRUE(purge_all_data(db).has_value());
    for (const char* table : {"active_agents", "task_logs", "chat_messages", "squad_runs",
                              "squad_agent_runs", "file_index"}) {
        // A table name can't be a bound parameter, so it is joined into the statement.
        EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(texts(db, "SELECT value FROM app_settings WHERE key = 'effort'"),
              (std::vector<std::string>{"high"}));
}

TEST_F(Maintenance, ClearAllAgentsTakesTheirLogsUnderPlainAndScopedIds) {
    Connection& db = writer();
    exec(db, "INSERT INTO active_agents (id, role, folder) VALUES ('task-1', 'dev', '/ws')");
    // A log belongs to the agent when its id is exactly task-1 or ends in a colon and task-1. A
    // plain prefix test would wrongly take task-10 and task-1:squad, where the agent's id stands
    // on the wrong side of the colon.
    exec(db, "INSERT INTO task_logs (id, log_chunk) VALUES "
             "('task-1', 'plain'), ('squad-run-x:task-1', 'scoped'), ('task-10', 'other'), "
             "('squad-run-x:task-2', 'other'), ('task-1:squad', 'other')");
    ASSERT_TRUE(clear_all_agents(db).has_value());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM active_agents"), 0);
    // In byte order the digit 0 comes before the colon, which puts task-10 ahead of task-1:squad.
    EXPECT_EQ(texts(db, "SELECT id FROM task_logs ORDER BY id"),
              (std::vector<std::string>{"squad-run-x:task-2", "task-10", "task-1:squad"}));
}

}  // namespace
}  // namespace tavrino::db
