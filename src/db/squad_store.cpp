// Squad runs, their agent runs, the metrics summary and the Markdown report.
#include <algorithm>
#include <cstdio>

#include "db/query.h"
#include "db/stores.h"

namespace tavrino::db {
namespace {

constexpr std::int64_t kDefaultRunsLimit = 100;
constexpr std::int64_t kMaxRunsLimit = 1000;

// read_run picks these columns by position, so both must change together. The trailing space lets
// each caller append its WHERE or ORDER BY clause directly.
constexpr const char* kRunColumns =
    "SELECT id, briefing, squad_name, branch_name, folder, total_cost, total_tokens, status, "
    "COALESCE(created_at, '') FROM squad_runs ";

SquadRun read_run(const Statement& s) {
    return {s.column_text(0), s.column_text(1), s.column_text(2), s.column_text(3),
            s.column_text(4), s.column_double(5), s.column_int(6),  s.column_text(7),
            s.column_text(8)};
}

// Both grouped queries in get_squad_metrics_summary must select name, count, cost and tokens in
// this order.
MetricsGroup read_group(const Statement& s) {
    return {s.column_text(0), s.column_int(1), s.column_double(2), s.column_int(3)};
}

// Fixed four-digit form for money in the report: 1.5 gives "1.5000". snprintf cuts a longer number
// to the buffer rather than writing past it.
std::string four_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
}

// Strips Unicode white space (the whole White_Space set) from both ends.
std::string_view trim_space(std::string_view s) {
    // Returns the byte length of the white space character at the chosen end, or 0 when there is
    // none. The loops below remove one character per turn and stop at 0: for a no-break space, a
    // space, "ok" and a newline, the front loses 2 bytes and then 1, and the back loses 1.
    auto is_space_at_end = [](std::string_view t, bool front) -> std::size_t {
        if (t.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(front ? t.front() : t.back());
        // The range from tab to carriage return also takes in line feed, vertical tab and form
        // feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        // U+0085, U+00A0 (2 bytes); U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
        // U+3000 (3 bytes).
        static constexpr std::string_view kWide[] = {
            "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        // Comparing whole sequences is sound at the back too: in valid UTF-8 a lead byte cannot
        // occur inside another character, so a match there is a complete character.
        for (std::string_view w : kWide) {
            if (front ? t.starts_with(w) : t.ends_with(w)) return w.size();
        }
        return 0;
    };
    while (std::size_t n = is_space_at_end(s, true)) s.remove_prefix(n);
    while (std::size_t n = is_space_at_end(s, false)) s.remove_suffix(n);
    // The result points into the caller's text, which must outlive it.
    return s;
}

// Keeps a role within one cell of a Markdown table row: an unescaped pipe would open a new column
// and a newline would end the row. The two-line text "a|b", "c" becomes "a\|b c".
std::string table_cell(std::string_view role) {
    std::string out;
    for (char c : role) {
        if (c == '|') {
            out += "\\|";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Creating a run whose id already exists restarts it: the descriptive fields are replaced and the
// status returns to 'running', while the stored cost, tokens and creation date stay as they were
// because the update does not name them.
Status create_squad_run(DbState& db, const NewSquadRun& run) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder, "
                   "total_cost, total_tokens, status) VALUES (?1, ?2, ?3, ?4, ?5, 0.0, 0, "
                   "'running') ON CONFLICT(id) DO UPDATE SET briefing = excluded.briefing, "
                   "squad_name = excluded.squad_name, branch_name = excluded.branch_name, folder "
                   "= excluded.folder, status = 'running'",
                   run.id, run.briefing, run.squad_name, run.branch_name, run.folder);
}

// The totals replace the stored ones and are not added to them, so the caller passes the run's
// full cost and tokens each time.
Status update_squad_run_status(DbState& db, std::string_view id, std::string_view status,
                               double total_cost, std::int64_t total_tokens) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "UPDATE squad_runs SET status = ?1, total_cost = ?2, total_tokens = ?3 WHERE "
                   "id = ?4",
                   status, total_cost, total_tokens, id);
}

Result<std::vector<SquadRun>> list_squad_runs(DbState& db, std::optional<std::int64_t> limit,
                                              std::optional<std::int64_t> offset) {
    // A limit of 0 becomes 1 and 5000 becomes 1000. Clamping also keeps negative values from
    // SQLite, which reads a negative LIMIT as no limit at all.
    const std::int64_t bounded_limit = std::clamp(limit.value_or(kDefaultRunsLimit),
                                                  std::int64_t{1}, kMaxRunsLimit);
    const std::int64_t bounded_offset = std::max(offset.value_or(0), std::int64_t{0});
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    // The rowid settles the order of runs with the same creation time, so successive pages over
    // unchanged data neither repeat nor skip one.
    auto stmt = prepare_with(**reader,
                             std::string(kRunColumns) +
                                 "ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2",
                             bounded_limit, bounded_offset);
    TAVRINO_TRY(stmt);
    std::vector<SquadRun> out;
    auto st = each_row(*stmt, [&](Statement& s) { out.push_back(read_run(s)); });
    TAVRINO_TRY(st);
    return out;
}

// An interrupted run counts as active just like a running one; the one with the latest creation
// time is returned.
Result<std::optional<SquadRun>> get_active_squad_run(DbState& db) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader, std::string(kRunColumns) +
                                           "WHERE status IN ('running', 'interrupted') ORDER BY "
                                           "created_at DESC LIMIT 1");
    TAVRINO_TRY(stmt);
    auto row = stmt->step();
    TAVRINO_TRY(row);
    // Having no active run is a normal result, an empty optional and not an error.
    if (!*row) return std::optional<SquadRun>();
    return std::optional<SquadRun>(read_run(*stmt));
}

// Recording the same id again overwrites cost, tokens and status instead of adding a row, so
// repeated reports for one agent run are not counted twice in the per-role sums.
Status record_squad_agent_run(DbState& db, const NewSquadAgentRun& run) {
    auto writer = db.writer.lock();
    TAVRINO_TRY(writer);
    return execute(**writer,
                   "INSERT INTO squad_agent_runs (id, squad_run_id, role, cost, tokens, status) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET squad_run_id = "
                   "excluded.squad_run_id, role = excluded.role, cost = excluded.cost, tokens = "
                   "excluded.tokens, status = excluded.status",
                   run.id, run.squad_run_id, run.role, run.cost, run.tokens, run.status);
}

Result<std::vector<SquadAgentRun>> list_squad_agent_runs(DbState& db, std::string_view run_id) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt = prepare_with(**reader,
                             "SELECT id, squad_run_id, role, cost, tokens, status, "
                             "COALESCE(created_at, '') FROM squad_agent_runs WHERE squad_run_id = "
                             "?1 ORDER BY rowid ASC",
                             run_id);
    TAVRINO_TRY(stmt);
    std::vector<SquadAgentRun> out;
    auto st = each_row(*stmt, [&](Statement& s) {
        out.push_back({s.column_text(0), s.column_text(1), s.column_text(2), s.column_double(3),
                       s.column_int(4), s.column_text(5), s.column_text(6)});
    });
    TAVRINO_TRY(st);
    return out;
}

// The reader stays locked across all three queries, and a failure in any of them fails the whole
// summary, so no partly filled one is returned.
Result<MetricsSummary> get_squad_metrics_summary(DbState& db) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    Connection& conn = **reader;
    MetricsSummary summary;
    // SUM over no rows is NULL; COALESCE makes an empty table give zeros.
    auto totals = prepare_with(conn,
                               "SELECT COUNT(*), COALESCE(SUM(total_cost), 0.0), "
                               "COALESCE(SUM(total_tokens), 0) FROM squad_runs");
    TAVRINO_TRY(totals);
    auto st = each_row(*totals, [&](Statement& s) {
        summary.total_runs = s.column_int(0);
        summary.total_cost = s.column_double(1);
        summary.total_tokens = s.column_int(2);
    });
    TAVRINO_TRY(st);

    // Runs one grouped query and appends its rows in the order the SQL gives, so the ORDER BY
    // decides the order seen by the caller.
    auto groups = [&](const char* sql, std::vector<MetricsGroup>& into) -> Status {
        auto stmt = prepare_with(conn, sql);
        TAVRINO_TRY(stmt);
        return each_row(*stmt, [&](Statement& s) { into.push_back(read_group(s)); });
    };
    if (auto g = groups("SELECT squad_name, COUNT(*), COALESCE(SUM(total_cost), 0.0), "
                        "COALESCE(SUM(total_tokens), 0) FROM squad_runs GROUP BY squad_name ORDER "
                        "BY SUM(total_cost) DESC",
                        summary.by_squad);
        !g)
        return fail(g.error());
    // Only the ten costliest roles are kept. These sums come from the agent runs, not from the run
    // totals above, so the two need not agree.
    if (auto g = groups("SELECT role, COUNT(*), COALESCE(SUM(cost), 0.0), COALESCE(SUM(tokens), "
                        "0) FROM squad_agent_runs GROUP BY role ORDER BY SUM(cost) DESC LIMIT 10",
                        summary.by_role);
        !g)
        return fail(g.error());
    return summary;
}

// A branch appears once for each completed run that used it, so the result can hold duplicates.
Result<std::vector<std::string>> completed_squad_branches(DbState& db) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    auto stmt =
        prepare_with(**reader, "SELECT branch_name FROM squad_runs WHERE status = 'completed'");
    TAVRINO_TRY(stmt);
    std::vector<std::string> out;
    auto st = each_row(*stmt, [&](Statement& s) { out.push_back(s.column_text(0)); });
    TAVRINO_TRY(st);
    return out;
}

// Builds the report from the run row, its agent rows and its logs, all read under one lock on the
// reader. An unknown id is an error here, unlike in get_active_squad_run.
Result<std::string> export_squad_report(DbState& db, std::string_view id) {
    auto reader = db.reader.lock();
    TAVRINO_TRY(reader);
    Connection& conn = **reader;

    auto run_stmt = prepare_with(conn, std::string(kRunColumns) + "WHERE id = ?1", id);
    TAVRINO_TRY(run_stmt);
    auto found = run_stmt->step();
    TAVRINO_TRY(found);
    if (!*found) return fail("Query returned no rows");
    // Copied into owned strings, since the branch name is needed for the log query and the rest
    // for the header.
    const SquadRun run = read_run(*run_stmt);

    std::string agents;
    auto agent_stmt = prepare_with(conn,
                                   "SELECT role, tokens, cost, status FROM squad_agent_runs WHERE "
                                   "squad_run_id = ?1 ORDER BY rowid ASC",
                                   id);
    TAVRINO_TRY(agent_stmt);
    // A role "dev" with 1200 tokens, cost 0.5 and status "done" gives "| dev | 1200 | $0.5000 |
    // done |".
    auto st = each_row(*agent_stmt, [&](Statement& s) {
        agents += "| " + table_cell(s.column_text(0)) + " | " + std::to_string(s.column_int(1)) +
                  " | $" + four_decimals(s.column_double(2)) + " | " + s.column_text(3) + " |\n";
    });
    TAVRINO_TRY(st);
    // The heading and column titles are put in front only when there are rows; a run without
    // agents gets no agent section.
    if (!agents.empty()) {
        agents = "## Detalhamento de Agentes\n\n| Agente / Papel | Tokens | Custo | Status |\n| --- "
                 "| --- | --- | --- |\n" +
                 agents + "\n";
    }

    std::string logs;
    // Chunks stored under the bare run id come first, ahead of the scoped ones, whatever their
    // insertion order.
    if (auto a = append_column(conn, logs,
                               "SELECT log_chunk FROM task_logs WHERE id = ?1 ORDER BY rowid ASC",
                               id);
        !a)
        return fail(a.error());
    // Scoped ids start with the run id or the branch name and a colon. Each prefix is matched as a
    // text range: for run "r1", "r1:dev" lies between "r1:" and "r1:~", as '~' sorts after ASCII
    // letters and digits. Unlike LIKE, a range gives '%' and '_' in an id no special meaning.
    const std::string run_scope = std::string(id) + ":";
    const std::string branch_scope = run.branch_name + ":";
    // One query covers both scopes, so their chunks interleave by rowid and a row that falls in
    // both ranges is added once.
    if (auto a = append_column(conn, logs,
                               "SELECT log_chunk FROM task_logs WHERE (id >= ?1 AND id < ?2) OR "
                               "(id >= ?3 AND id < ?4) ORDER BY rowid ASC",
                               run_scope, run_scope + "~", branch_scope, branch_scope + "~");
        !a)
        return fail(a.error());
    const std::string_view trimmed = trim_space(logs);
    // Logs made only of white space count as none, which avoids an empty code block.
    const std::string log_section = trimmed.empty()
                                        ? std::string("_No logs recorded._")
                                        : "```text\n" + std::string(trimmed) + "\n```";

    std::string report;
    report += "# Squad Run Report: " + run.squad_name + "\n\n";
    report += "- **ID**: " + run.id + "\n";
    report += "- **Status**: " + run.status + "\n";
    report += "- **Date**: " + run.created_at + "\n";
    report += "- **Branch**: " + run.branch_name + "\n";
    report += "- **Folder**: " + run.folder + "\n";
    report += "- **Tokens**: " + std::to_string(run.total_tokens) + "\n";
    report += "- **Cost**: $" + four_decimals(run.total_cost) + "\n\n";
    report += "## Briefing\n" + run.briefing + "\n\n";
    report += agents;
    report += "## Logs\n" + log_section + "\n";
    return report;
}

}  // namespace tavrino::db
