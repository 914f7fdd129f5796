#pragma once
// The TypeScript the page's bridge is typed by, written from the back end's own
// declarations: the command table, the event table, the records and the agents' allowed
// values. gen_command_types writes each text into ui/src/bridge at every build.
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

struct GeneratedFile {
    std::string_view name;  // file name inside ui/src/bridge
    std::string text;
};

// commands.gen.ts: CommandMap, CommandName, COMMAND_NAMES.
[[nodiscard]] std::string commands_ts();
// events.gen.ts: EventMap, EventName, EVENT_NAMES.
[[nodiscard]] std::string events_ts();
// records.gen.ts: one interface per record.
[[nodiscard]] std::string records_ts();
// agentOptions.gen.ts: effort levels and permission modes, as lists and union types.
[[nodiscard]] std::string agent_options_ts();

[[nodiscard]] std::vector<GeneratedFile> page_type_files();

}  // namespace tavrino
