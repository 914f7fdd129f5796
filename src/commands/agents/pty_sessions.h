#pragma once
// Commands over interactive agent panes and running tasks.
#include "bridge/command.h"

namespace tavrino::agents {

struct PaneRegistry;
struct TaskRegistry;

// Stops everything: tasks' signals fired, their children and every pane killed. Never
// fails; a map whose lock is unusable is skipped.
void kill_all_agents(PaneRegistry& panes, TaskRegistry& tasks);

// Ends every pane the page started, and any such start still on its way: the page was
// reloaded or closed, and a terminal that no page shows is an agent nobody watches.
void end_page_panes(PaneRegistry& panes, const std::string& page);
// A connection of the page opened: it is not gone (any more).
void page_is_back(PaneRegistry& panes, const std::string& page);

Result<json> handle_spawn_agent(AppContext& ctx, const Args& args);
Result<json> handle_write_to_agent(AppContext& ctx, const Args& args);
Result<json> handle_resize_agent(AppContext& ctx, const Args& args);
Result<json> handle_kill_agent(AppContext& ctx, const Args& args);
Result<json> handle_kill_all_agents(AppContext& ctx, const Args& args);
Result<json> handle_kill_folder_processes(AppContext& ctx, const Args& args);
Result<json> handle_pause_pane(AppContext& ctx, const Args& args);
Result<json> handle_resume_pane(AppContext& ctx, const Args& args);
Result<json> handle_kill_task(AppContext& ctx, const Args& args);

}  // namespace tavrino::agents
