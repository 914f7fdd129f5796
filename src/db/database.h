#pragma once
// The one database file: its two connections, schema, migrations and start-up repair.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/guarded.h"

namespace tavrino::db {

inline constexpr const char* kDatabaseFileName = "tavrino.db";
inline constexpr int kSchemaVersion = 2;

// Writes go through `writer`; listings, reports and search through the query-only
// `reader`, so that they never queue behind a long write. An operation locks exactly
// one of the two and never both.
struct DbState {
    Guarded<Connection> writer;
    Guarded<Connection> reader;

    DbState(Connection w, Connection r) : writer(std::move(w)), reader(std::move(r)) {}
};

// Creates `directory` (failure ignored) and keeps it and the database files to the user
// alone (tightening ones left readable by others), then opens, configures, creates, converts,
// migrates, indexes, repairs and prunes `tavrino.db` in it, and opens the reader.
// The error text is the failing step's own; the caller adds the user-facing prefix.
[[nodiscard]] Result<std::unique_ptr<DbState>> open_database(const std::filesystem::path& directory);

// Brings `user_version` up to the current schema; idempotent.
[[nodiscard]] Status run_migrations(Connection& conn);

// Marks rows left `working`/`running` by a process that did not end cleanly as
// `interrupted` (errors ignored) and returns every workspace folder the database knows,
// each once.
std::vector<std::string> recover_after_crash(Connection& writer);

}  // namespace tavrino::db
