#pragma once
// Records read from the database and sent to the interface as JSON (snake_case members).
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/type_script.h"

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
    std::string status;
    std::string created_at;  // empty when unknown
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

// Each record converts both ways with nlohmann's plain json, and is written into the
// ordered json of command results with its members in declaration order, the order the
// page documents. It also names itself and its members' TypeScript types
// (bridge/type_script.h), from which the page's record interfaces are generated.
#define TAVRINO_RECORD_FIELD_TS(field) \
    ::tavrino::RecordFieldTs{#field, ::tavrino::ts_type<decltype(Record::field)>()},
#define TAVRINO_RECORD(Type, ...)                                                              \
    NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Type, __VA_ARGS__)                                      \
    inline void to_json(nlohmann::ordered_json& nlohmann_json_j, const Type& nlohmann_json_t) { \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))               \
    }                                                                                          \
    inline std::string_view record_ts_name(const Type*) { return #Type; }                      \
    inline std::vector<::tavrino::RecordFieldTs> record_ts_fields(const Type*) {               \
        using Record = Type;                                                                   \
        return {NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TAVRINO_RECORD_FIELD_TS, __VA_ARGS__))}; \
    }

TAVRINO_RECORD(AgentRecord, id, role, folder, status)
TAVRINO_RECORD(ChatMessage, id, role, content, timestamp)
TAVRINO_RECORD(SquadRun, id, briefing, squad_name, branch_name, folder, total_cost, total_tokens,
               status, created_at)
TAVRINO_RECORD(SquadAgentRun, id, squad_run_id, role, cost, tokens, status, created_at)
TAVRINO_RECORD(MetricsGroup, name, count, total_cost, total_tokens)
TAVRINO_RECORD(MetricsSummary, total_runs, total_cost, total_tokens, by_squad, by_role)

#undef TAVRINO_RECORD
#undef TAVRINO_RECORD_FIELD_TS

// Every record the page receives; the page's record interfaces are written from this list.
using PageRecords =
    std::tuple<AgentRecord, ChatMessage, SquadRun, SquadAgentRun, MetricsGroup, MetricsSummary>;

}  // namespace tavrino::db
