// Record stores on a real database file: agents, logs, chat, squad runs, metrics and the
// Markdown report.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/database.h"
#include "db/stores.h"
#include "support/temp_dir.h"

namespace tavrino::db {
namespace {

class Stores : public testing::Test {
protected:
    void SetUp() override {
        auto db = open_database(tmp_.path());
        ASSERT_TRUE(db.has_value()) << db.error();
        db_ = std::move(*db);
    }

    void exec(const std::string& sql) {
        auto writer = db_->writer.lock();
        ASSERT_TRUE((*writer)->exec(sql).has_value()) << sql;
    }

    void log(std::string_view id, std::string_view chunk) {
        ASSERT_TRUE(append_task_log(*db_, id, chunk).has_value());
    }

    void run(std::string_view id, std::string_view squad = "Web", std::string_view branch = "",
             std::string_view folder = "/ws") {
        const std::string b = branch.empty() ? "squad-run-" + std::string(id) : std::string(branch);
        ASSERT_TRUE(create_squad_run(*db_, {id, "Build it", squad, b, folder}).has_value());
    }

    test::TempDir tmp_;
    std::unique_ptr<DbState> db_;
};

TEST_F(Stores, SettingsAreUpsertedAndMissingKeysReadAsNothing) {
    ASSERT_TRUE(set_setting(*db_, "effort", "low").has_value());
    ASSERT_TRUE(set_setting(*db_, "effort", "high").has_value());
    auto writer = db_->writer.lock();
    EXPECT_EQ(get_setting(**writer, "effort"), "high");
    EXPECT_EQ(get_setting(**writer, "permission_mode"), std::nullopt);
}

TEST_F(Stores, SavedAgentsUpsertBackToWorkingAndRemoveTakesTheirLogs) {
    ASSERT_TRUE(save_agent(*db_, "a1", "dev", "/ws").has_value());
    ASSERT_TRUE(set_agent_status(*db_, "a1", "failed").has_value());
    ASSERT_TRUE(save_agent(*db_, "a1", "qa", "/other").has_value());
    ASSERT_TRUE(save_agent(*db_, "a2", "dev", "/ws").has_value());

    auto agents = get_saved_agents(*db_);
    ASSERT_TRUE(agents.has_value());
    ASSERT_EQ(agents->size(), 2u);
    EXPECT_EQ(nlohmann::json((*agents)[0]),
              (nlohmann::json{{"id", "a1"}, {"role", "qa"}, {"folder", "/other"}, {"status", "working"}}));
    EXPECT_EQ(get_agent_role(*db_, "a2").value(), "dev");
    EXPECT_EQ(get_agent_role(*db_, "nobody").value(), std::nullopt);
    EXPECT_EQ(list_agent_folders(*db_).value().size(), 2u);

    log("a1", "plain ");
    log("squad-run-x:a1", "scoped ");
    log("a10", "other agent");
    ASSERT_TRUE(remove_agent(*db_, "a1").has_value());
    EXPECT_EQ(get_task_logs(*db_, "a1").value(), "");
    EXPECT_EQ(get_task_logs(*db_, "a10").value(), "other agent");
    EXPECT_EQ(get_saved_agents(*db_).value().size(), 1u);
}

TEST_F(Stores, TaskLogsPreferTheBareIdThenScopedIdsInInsertionOrder) {
    log("squad-run-x:task-9", "first ");
    log("feature/x:task-9", "second");
    log("squad-run-x:task-99", "not mine");
    EXPECT_EQ(get_task_logs(*db_, "task-9").value(), "first second");

    log("task-9", "bare ");
    log("task-9", "only");
    EXPECT_EQ(get_task_logs(*db_, "task-9").value(), "bare only");
    EXPECT_EQ(get_task_logs(*db_, "unknown").value(), "");

    // Stored text is redacted.
    log("task-7", "export KEY=ghp_abcdefghijklmnopqrstuvwxyz0123\n");
    EXPECT_EQ(get_task_logs(*db_, "task-7").value(), "export KEY=[REDACTED_SECRET]\n");
}

TEST_F(Stores, ChatHistoryOldestFirst) {
    ASSERT_TRUE(save_chat_message(*db_, "user", "Olá").has_value());
    ASSERT_TRUE(save_chat_message(*db_, "maestro", "Oi!").has_value());
    auto messages = get_chat_messages(*db_).value();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[1].content, "Oi!");
    EXPECT_LT(messages[0].id, messages[1].id);
    EXPECT_FALSE(messages[0].timestamp.empty());
}

TEST_F(Stores, ListSquadRunsBoundsItsPage) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder) "
         "SELECT 'r' || i, 'b', 's', 'x', '/ws' FROM n");
    struct Case {
        std::optional<std::int64_t> limit, offset;
        std::size_t count;
        const char* first;
    };
    // Same creation second for all: newest first means highest rowid first.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 100, "r1005"},
        {0, std::nullopt, 1, "r1005"},
        {-7, std::nullopt, 1, "r1005"},
        {5000, std::nullopt, 1000, "r1005"},
        {25, 25, 25, "r980"},
        {10, -3, 10, "r1005"},
        {10, 2000, 0, ""},
    };
    for (const Case& c : cases) {
        auto runs = list_squad_runs(*db_, c.limit, c.offset);
        ASSERT_TRUE(runs.has_value());
        EXPECT_EQ(runs->size(), c.count) << c.limit.value_or(-1) << "/" << c.offset.value_or(-1);
        if (!runs->empty()) {
            EXPECT_EQ(runs->front().id, c.first);
        }
    }
}

TEST_F(Stores, ActiveRunIncludesInterruptedOnesAndRecreatingKeepsTotals) {
    EXPECT_EQ(get_active_squad_run(*db_).value(), std::nullopt);
    run("r1");
    ASSERT_TRUE(update_squad_run_status(*db_, "r1", "completed", 1.25, 900).has_value());
    EXPECT_EQ(get_active_squad_run(*db_).value(), std::nullopt);
    // An unknown id is not an error.
    EXPECT_TRUE(update_squad_run_status(*db_, "nope", "failed", 0, 0).has_value());

    run("r2");
    {
        auto writer = db_->writer.lock();
        recover_after_crash(**writer);
    }
    auto active = get_active_squad_run(*db_).value();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->id, "r2");
    EXPECT_EQ(active->status, "interrupted");

    run("r1", "Renamed");
    auto runs = list_squad_runs(*db_, std::nullopt, std::nullopt).value();
    auto r1 = std::find_if(runs.begin(), runs.end(), [](const SquadRun& r) { return r.id == "r1"; });
    ASSERT_NE(r1, runs.end());
    EXPECT_EQ(r1->status, "running");
    EXPECT_EQ(r1->squad_name, "Renamed");
    EXPECT_DOUBLE_EQ(r1->total_cost, 1.25);
    EXPECT_EQ(r1->total_tokens, 900);
}

TEST_F(Stores, AgentRunsNeedTheirRunAndFeedTheMetrics) {
    auto orphan = record_squad_agent_run(*db_, {"x", "missing-run", "dev", 0.1, 10, "completed"});
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");

    run("r1", "Web");
    run("r2", "Data");
    run("r3", "Web");
    ASSERT_TRUE(update_squad_run_status(*db_, "r1", "completed", 1.0, 100).has_value());
    ASSERT_TRUE(update_squad_run_status(*db_, "r2", "failed", 5.0, 500).has_value());
    ASSERT_TRUE(update_squad_run_status(*db_, "r3", "completed", 2.0, 200).has_value());
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a1", "r1", "dev", 0.5, 50, "completed"}).has_value());
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a2", "r1", "qa", 0.25, 25, "failed"}).has_value());
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a3", "r2", "dev", 1.0, 70, "completed"}).has_value());
    // Re-recording an id updates it in place.
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a2", "r1", "qa", 0.75, 30, "completed"}).has_value());

    auto agent_runs = list_squad_agent_runs(*db_, "r1").value();
    ASSERT_EQ(agent_runs.size(), 2u);
    EXPECT_EQ(agent_runs[1].id, "a2");
    EXPECT_DOUBLE_EQ(agent_runs[1].cost, 0.75);

    const nlohmann::json summary = get_squad_metrics_summary(*db_).value();
    EXPECT_EQ(summary["total_runs"], 3);
    EXPECT_DOUBLE_EQ(summary["total_cost"].get<double>(), 8.0);
    EXPECT_EQ(summary["total_tokens"], 800);
    EXPECT_EQ(summary["by_squad"],
              (nlohmann::json{{{"name", "Data"}, {"count", 1}, {"total_cost", 5.0}, {"total_tokens", 500}},
                              {{"name", "Web"}, {"count", 2}, {"total_cost", 3.0}, {"total_tokens", 300}}}));
    EXPECT_EQ(summary["by_role"][0]["name"], "dev");
    EXPECT_EQ(summary["by_role"][0]["count"], 2);
    EXPECT_EQ(completed_squad_branches(*db_).value(),
              (std::vector<std::string>{"squad-run-r1", "squad-run-r3"}));
}

TEST_F(Stores, ReportOfARunWithAgentsAndLogs) {
    run("squad-run-ab12", "Full Stack", "squad-run-ab12");
    exec("UPDATE squad_runs SET created_at = '2026-12-01 10:00:00' WHERE id = 'squad-run-ab12'");
    ASSERT_TRUE(update_squad_run_status(*db_, "squad-run-ab12", "completed", 0.5, 1234).has_value());
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a1", "squad-run-ab12", "QA | lead\nsenior", 0.5, 1000, "completed"})
                    .has_value());
    ASSERT_TRUE(record_squad_agent_run(*db_, {"a2", "squad-run-ab12", "dev", 0.125, 234, "failed"})
                    .has_value());
    log("squad-run-ab12", "\n  run log\n");
    log("squad-run-ab12:task-1", "task one\n");
    log("squad-run-ab12-other:task-2", "not this run\n");
    log("squad-run-ab12:task-2", "task two\n\n");

    const std::string expected =
        "# Squad Run Report: Full Stack\n\n"
        "- **ID**: squad-run-ab12\n"
        "- **Status**: completed\n"
        "- **Date**: 2026-12-01 10:00:00\n"
        "- **Branch**: squad-run-ab12\n"
        "- **Folder**: /ws\n"
        "- **Tokens**: 1234\n"
        "- **Cost**: $0.5000\n\n"
        "## Briefing\nBuild it\n\n"
        "## Detalhamento de Agentes\n\n"
        "| Agente / Papel | Tokens | Custo | Status |\n"
        "| --- | --- | --- | --- |\n"
        "| QA \\| lead senior | 1000 | $0.5000 | completed |\n"
        "| dev | 234 | $0.1250 | failed |\n"
        "\n"
        "## Logs\n"
        "```text\nrun log\ntask one\ntask two\n```\n";
    EXPECT_EQ(export_squad_report(*db_, "squad-run-ab12").value(), expected);
}

TEST_F(Stores, ReportWithBranchScopedLogsOnly) {
    run("r9", "Tiny", "feature/tiny");
    log("feature/tiny:task-3", "built\n");
    const std::string report = export_squad_report(*db_, "r9").value();
    EXPECT_TRUE(report.ends_with("## Logs\n```text\nbuilt\n```\n")) << report;
}

TEST_F(Stores, ReportOfAnEmptyRunAndOfAnUnknownOne) {
    run("r0", "Solo");
    const std::string report = export_squad_report(*db_, "r0").value();
    EXPECT_TRUE(report.ends_with("## Briefing\nBuild it\n\n## Logs\n_No logs recorded._\n")) << report;
    EXPECT_EQ(report.find("Detalhamento"), std::string::npos);

    auto unknown = export_squad_report(*db_, "missing");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_FALSE(unknown.error().empty());
}

}  // namespace
}  // namespace tavrino::db
