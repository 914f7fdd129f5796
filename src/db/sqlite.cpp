/*
 * Wraps SQLite handles in move-only owners and turns result codes into error values. A connection
 * prepares a statement, and the caller then binds values, steps and reads columns before stepping
 * again. Bind calls chain, so a failed one is remembered and reported by the next step. A
 * transaction keeps only a pointer to its connection, which must therefore outlive it and stay at
 * the same address.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace tavrino::db {

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, self-assignment would finalize the very statement it is about to keep.
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        bind_error_ = other.bind_error_;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before the
    // step. The length is passed, so no terminating zero is needed.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    // A later bind that succeeds leaves the error in place; only reset() clears it.
    if (rc != SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) bind_error_ = rc;
    return *this;
}

Result<bool> Statement::step() {
    // The text comes from the saved code, because the connection's own message may by now describe
    // a later call.
    if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite3_errmsg(db_));
}

Status Statement::run() {
    while (true) {
        auto row = step();
        TAVRINO_TRY(row);
        if (!*row) return {};
    }
}

void Statement::reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately; otherwise a parameter
    // left unbound next time would reuse its old value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
}

bool Statement::column_is_null(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string Statement::column_text(int col) const {
    // The text is fetched before its size, since fetching may convert the value to UTF-8 and
    // change its byte count. NULL reads as an empty string; column_is_null tells the two apart.
    const unsigned char* text = sqlite3_column_text(stmt_, col);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

Result<Connection> Connection::open(const std::string& path) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. It owns the message, so the text
        // is copied before the handle is closed.
        std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close_v2(handle);
        return fail(message);
    }
    sqlite3_extended_result_codes(handle, 0);
    return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // The v2 close waits for statements not yet finalized, so a Statement may be destroyed after
    // its connection.
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status Connection::exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(text);
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(sqlite3_errmsg(db_));
    }
    return Statement(db_, stmt);
}

Result<std::int64_t> Connection::query_int(std::string_view sql) {
    auto stmt = prepare(sql);
    TAVRINO_TRY(stmt);
    auto row = stmt->step();
    TAVRINO_TRY(row);
    if (!*row) return fail("query returned no rows");
    return stmt->column_int(0);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Result<Transaction> Transaction::begin(Connection& conn) {
    TAVRINO_TRY(conn.exec("BEGIN DEFERRED"));
    return Transaction(&conn);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
    // A finished transaction has a null connection, so a second commit is an error while a second
    // rollback does nothing.
    if (conn_ == nullptr) return fail("transaction already finished");
    auto st = conn_->exec("COMMIT");
    if (!st) {
        // A failed COMMIT, for example on a busy database, can leave the transaction open and
        // block the next BEGIN. The commit's error is already held in st.
        rollback();
        return st;
    }
    conn_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (conn_ != nullptr) {
        (void)conn_->exec("ROLLBACK");
        conn_ = nullptr;
    }
}

}  // namespace tavrino::db
