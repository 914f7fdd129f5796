#include "runtime/page_types.h"

#include <span>
#include <tuple>

#include "bridge/events.h"
#include "bridge/type_script.h"
#include "commands/agents/agent_options.h"
#include "db/records.h"
#include "runtime/command_table.h"

namespace tavrino {
namespace {

constexpr std::string_view kBanner = " by gen_command_types. Do not edit.\n";

const char* ts_type(ArgType type) {
    switch (type) {
        case ArgType::string: return "string";
        case ArgType::boolean: return "boolean";
        default: return "number";
    }
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// `export const NAME = [...] as const;` and the union of its members.
// The default value goes out as DEFAULT_<default_name>.
std::string value_list(std::string_view constant, std::string_view type,
                       std::span<const std::string_view> values, std::string_view default_name,
                       std::string_view fallback) {
    std::string out = "export const " + std::string(constant) + " = [";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(values[i]);
    }
    out += "] as const;\nexport type " + std::string(type) + " = (typeof " +
           std::string(constant) + ")[number];\n";
    out += "export const DEFAULT_" + std::string(default_name) + ": " +
           std::string(type) + " = " + quoted(fallback) + ";\n";
    return out;
}

}  // namespace

std::string commands_ts() {
    std::string out = "// Generated from the back end's command table";
    out += kBanner;
    // Record results are written `R.<Record>`, from the records module.
    bool uses_records = false;
    for (const CommandSpec& row : command_table()) {
        uses_records = uses_records || row.result_ts.find("R.") != std::string_view::npos;
    }
    if (uses_records) out += "import type * as R from './records';\n";
    out += "\nexport interface CommandMap {\n";
    for (const CommandSpec& row : command_table()) {
        out += "  " + std::string(row.name) + ": {\n    args: {";
        if (row.args.empty()) {
            out += "}";
        } else {
            out += "\n";
            for (const ArgSpec& arg : row.args) {
                const bool optional = arg.presence == Presence::optional;
                out += "      " + std::string(arg.key) + (optional ? "?: " : ": ") +
                       ts_type(arg.type) + (optional ? " | null" : "") + ";\n";
            }
            out += "    }";
        }
        out += ";\n    result: " + std::string(row.result_ts) + ";\n  };\n";
    }
    out += "}\n\nexport type CommandName = keyof CommandMap;\n\n"
           "export const COMMAND_NAMES: readonly CommandName[] = [\n";
    for (const CommandSpec& row : command_table()) out += "  " + quoted(row.name) + ",\n";
    out += "];\n";
    return out;
}

std::string events_ts() {
    std::string out = "// Generated from the back end's event table";
    out += kBanner;
    out += "\nexport interface EventMap {\n";
    for (const EventSpec& event : kEventTable) {
        out += "  " + quoted(event.name) + ": " + std::string(event.payload_ts) + ";\n";
    }
    out += "}\n\nexport type EventName = keyof EventMap;\n\n"
           "export const EVENT_NAMES: readonly EventName[] = [\n";
    for (const EventSpec& event : kEventTable) out += "  " + quoted(event.name) + ",\n";
    out += "];\n";
    return out;
}

std::string records_ts() {
    std::string out = "// Generated from the back end's record declarations";
    out += kBanner;
    std::apply([&out](auto... tags) { ((out += "\n" + ts_interface<decltype(tags)>()), ...); },
               db::PageRecords{});
    return out;
}

std::string agent_options_ts() {
    std::string out = "// Generated from the agents' allowed values";
    out += kBanner;
    out += "\n";
    out += value_list("EFFORT_LEVELS", "EffortLevel", agents::kEffortLevels, "EFFORT",
                      agents::kDefaultEffort);
    out += value_list("PERMISSION_MODES", "PermissionMode", agents::kPermissionModes,
                      "PERMISSION_MODE", agents::kDefaultPermissionMode);
    return out;
}

std::vector<GeneratedFile> page_type_files() {
    std::vector<GeneratedFile> files;
    files.push_back({"commands.gen.ts", commands_ts()});
    files.push_back({"events.gen.ts", events_ts()});
    files.push_back({"records.gen.ts", records_ts()});
    files.push_back({"agentOptions.gen.ts", agent_options_ts()});
    return files;
}

}  // namespace tavrino
