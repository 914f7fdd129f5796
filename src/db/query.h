#pragma once
// Small helpers for the record stores: prepare with positional parameters, walk rows.
#include <string_view>

#include "db/sqlite.h"

namespace tavrino::db {

// Prepares `sql` and binds `args` as ?1, ?2, ... in order.
template <typename... A>
[[nodiscard]] Result<Statement> prepare_with(Connection& conn, std::string_view sql,
                                             const A&... args) {
    auto stmt = conn.prepare(sql);
    TAVRINO_TRY(stmt);
    int index = 1;
    (stmt->bind(index++, args), ...);
    return stmt;
}

template <typename... A>
[[nodiscard]] Status execute(Connection& conn, std::string_view sql, const A&... args) {
    auto stmt = prepare_with(conn, sql, args...);
    TAVRINO_TRY(stmt);
    return stmt->run();
}

// Calls `row(stmt)` for every row.
template <typename F>
[[nodiscard]] Status each_row(Statement& stmt, F&& row) {
    while (true) {
        auto more = stmt.step();
        TAVRINO_TRY(more);
        if (!*more) return {};
        row(stmt);
    }
}

// Runs the query and concatenates the first column of every row.
template <typename... A>
[[nodiscard]] Status append_column(Connection& conn, std::string& out, std::string_view sql,
                                   const A&... args) {
    auto stmt = prepare_with(conn, sql, args...);
    TAVRINO_TRY(stmt);
    return each_row(*stmt, [&](Statement& s) { out += s.column_text(0); });
}

}  // namespace tavrino::db
