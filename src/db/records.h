#pragma once
// Records read from the database and sent to the interface as JSON (snake_case members).
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrino::db {

struct AgentRecord {
    std::string id, role, folder, status;
};

struct ChatMessage {
    std::int64_t id = 0;
    std::string role, content, timestamp;
};

struct SquadRun {
    std::string id, briefing, squad_name, branch_name, folder;
    double total_cost = 0.0;
    std::int64_t total_tokens = 0;
    std::string status, created_at;
};

struct SquadAgentRun {
    std::string id, squad_run_id, role;
    double cost = 0.0;
    std::int64_t tokens = 0;
    std::string status, created_at;
};

struct MetricsGroup {
    std::string name;
    std::int64_t count = 0;
    double total_cost = 0.0;
    std::int64_t total_tokens = 0;
};

struct MetricsSummary {
    std::int64_t total_runs = 0;
    double total_cost = 0.0;
    std::int64_t total_tokens = 0;
    std::vector<MetricsGroup> by_squad, by_role;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AgentRecord, id, role, folder, status)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ChatMessage, id, role, content, timestamp)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SquadRun, id, briefing, squad_name, branch_name, folder,
                                   total_cost, total_tokens, status, created_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SquadAgentRun, id, squad_run_id, role, cost, tokens, status,
                                   created_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MetricsGroup, name, count, total_cost, total_tokens)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MetricsSummary, total_runs, total_cost, total_tokens, by_squad,
                                   by_role)

}  // namespace tavrino::db
