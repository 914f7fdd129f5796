#pragma once
// Thin RAII layer over the SQLite C API. Statements are sent verbatim; parameters are
// positional (?1, ?2, ...). Errors carry SQLite's own text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrino::db {

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binding never fails for the types used here with a valid index; a bad index is a
    // programming error and is reported on the next step().
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind_null(int index);

    // true: a row is ready; false: the statement is done.
    [[nodiscard]] Result<bool> step();
    // Runs to completion, discarding rows.
    [[nodiscard]] Status run();
    void reset();

    [[nodiscard]] bool column_is_null(int col) const;
    [[nodiscard]] std::string column_text(int col) const;
    [[nodiscard]] std::int64_t column_int(int col) const;
    [[nodiscard]] double column_double(int col) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = 0;
};

class Connection {
public:
    // Opens read-write, creating the file when missing.
    [[nodiscard]] static Result<Connection> open(const std::string& path);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more ';'-separated statements.
    [[nodiscard]] Status exec(const std::string& sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    // Reads the first column of the first row as an integer (PRAGMA reads).
    [[nodiscard]] Result<std::int64_t> query_int(std::string_view sql);
    // Rows changed by the last INSERT/UPDATE/DELETE.
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] std::string last_error() const;
    [[nodiscard]] bool is_open() const { return db_ != nullptr; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// BEGIN DEFERRED on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
public:
    [[nodiscard]] static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    [[nodiscard]] Status commit();
    void rollback();

private:
    explicit Transaction(Connection* conn) : conn_(conn) {}
    Connection* conn_;
};

}  // namespace tavrino::db
