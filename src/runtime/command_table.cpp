/*
 * Declares, as constant data, which commands the page can call and how each one is decoded,
 * scheduled and typed. The argument lists come first and the rows of the table refer to them;
 * `command_table()` hands out a view of those rows. At run time a dispatcher looks up the row by
 * name, decodes the JSON arguments against its list and runs the handler where the row says. The
 * generator of the page's TypeScript walks the same rows, so an edit here changes both what the
 * bridge accepts and what the generated types declare.
 */
#include "runtime/command_table.h"

#include "app/desktop_commands.h"
#include "commands/agents/health_checks.h"
#include "commands/agents/launch_settings.h"
#include "commands/agents/maestro.h"
#include "commands/agents/pty_sessions.h"
#include "commands/agents/task_runner.h"
#include "commands/git/git_queries.h"
#include "commands/git/pull_request.h"
#include "commands/git/squad_branches.h"
#include "commands/graph/graphify_runner.h"
#include "commands/preview/preview_commands.h"
#include "commands/workspace/file_commands.h"
#include "commands/workspace/index_search.h"
#include "commands/workspace/mcp_config.h"
#include "db/db_commands.h"

namespace tavrino {
namespace {

using enum ArgType;
// Shorthand for the lists below, where bare `string` or `u16` are `ArgType` enumerators brought in
// by the using-declaration above. In the generated types it turns `key: T` into `key?: T | null`.
constexpr Presence optional = Presence::optional;

// Both keys are optional, so a call that gives neither still decodes and the handler has to cope
// with that. The page sees `days?: number | null`; the generated type does not show that the value
// is a u32.
constexpr ArgSpec kPruneOldLogs[] = {{"days", u32, optional}, {"daysToKeep", u32, optional}};
// Shared by seven rows that act on different things, among them agents, tasks, panes and squad
// reports. A key added here would be asked of every one of them, so a command that needs more
// should get a list of its own.
constexpr ArgSpec kId[] = {{"id", string}};
constexpr ArgSpec kSaveAgent[] = {{"id", string}, {"role", string}, {"folder", string}};
constexpr ArgSpec kSaveChatMessage[] = {{"role", string}, {"content", string}};
constexpr ArgSpec kCreateSquadRun[] = {{"id", string},         {"briefing", string},
                                       {"squadName", string},  {"branchName", string},
                                       {"folder", string}};
// `number` and `int64` both come out as `number` in the page's types, so the TypeScript compiler
// cannot tell the cost from the token count. The difference exists only on this side.
constexpr ArgSpec kUpdateSquadRunStatus[] = {
    {"id", string}, {"status", string}, {"totalCost", number}, {"totalTokens", int64}};
constexpr ArgSpec kListSquadRuns[] = {{"limit", int64, optional}, {"offset", int64, optional}};
constexpr ArgSpec kRecordSquadAgentRun[] = {{"id", string},   {"squadRunId", string},
                                            {"role", string}, {"cost", number},
                                            {"tokens", int64}, {"status", string}};
// The key is `squadRunId`, not `id`, so `kId` cannot stand in for it: a call that sends only `id`
// fails, because the unknown key is ignored and the required one is missing.
constexpr ArgSpec kSquadRunId[] = {{"squadRunId", string}};
constexpr ArgSpec kReadDir[] = {{"path", string}, {"root", string, optional}, {"depth", uint64, optional}};
// Serves both `read_file` and `stat_file`, so the two commands take the same path and root.
constexpr ArgSpec kReadFile[] = {{"path", string}, {"root", string, optional}};
constexpr ArgSpec kWriteFile[] = {{"path", string}, {"contents", string}, {"root", string, optional}};
// Shared by rows from several modules: processes, git, workspace files, preview and graph.
// Changing it changes the page's signature for all of them.
constexpr ArgSpec kFolder[] = {{"folder", string}};
// Only `folder` is required: `{"folder": "/p"}` decodes, and the handler must supply or do without
// the other five. `rows` and `cols` are u16, so they hold 0 to 65535, a limit the page's `number`
// does not express.
constexpr ArgSpec kSpawnAgent[] = {{"folder", string},
                                   {"id", string, optional},
                                   {"effort", string, optional},
                                   {"isPiloto", boolean, optional},
                                   {"rows", u16, optional},
                                   {"cols", u16, optional}};
// Unlike `spawn_agent` and `chat_maestro`, a task must name its `effort`; leaving it out fails the
// call during decoding, before the handler runs.
constexpr ArgSpec kSpawnTask[] = {{"folder", string},
                                  {"prompt", string},
                                  {"effort", string},
                                  {"model", string},
                                  {"squadBranch", string, optional},
                                  {"testCmd", string, optional},
                                  {"provider", string, optional},
                                  {"taskId", string, optional}};
constexpr ArgSpec kChatMaestro[] = {
    {"folder", string}, {"prompt", string}, {"model", string}, {"effort", string, optional}};
// `id` must stay first. The row using this list is `RunsOn::ordered`, and the first argument picks
// the lane: two writes with the same `id` share a lane and run in the order sent, while writes to
// different ids may run side by side. With `input` first, successive keystrokes for one agent
// could land on different lanes and overtake each other.
constexpr ArgSpec kWriteToAgent[] = {{"id", string}, {"input", string}};
// Its row runs on `main`, not on the lanes of `write_to_agent`, so the table sets no order between
// a resize and a write for the same `id`.
constexpr ArgSpec kResizeAgent[] = {{"id", string}, {"rows", u16}, {"cols", u16}};
constexpr ArgSpec kMode[] = {{"mode", string}};
constexpr ArgSpec kEffort[] = {{"effort", string}};
// The first two flags are required together: a page that changes one must send the current value
// of the other as well. `autoGraphify` may be left out.
constexpr ArgSpec kAgentModes[] = {
    {"caveman", boolean}, {"ponytail", boolean}, {"autoGraphify", boolean, optional}};
constexpr ArgSpec kProvider[] = {{"provider", string}};
constexpr ArgSpec kFolderRunId[] = {{"folder", string}, {"runId", string}};
constexpr ArgSpec kRollbackSquadRun[] = {{"folder", string}, {"branchName", string}};
constexpr ArgSpec kSearchWorkspace[] = {{"query", string}, {"folder", string, optional}};
// Here `folder` is required, whereas `search_workspace` also accepts a query without one.
constexpr ArgSpec kSearchWorkspaceGrep[] = {
    {"folder", string}, {"query", string}, {"caseSensitive", boolean, optional}};
constexpr ArgSpec kGitDiff[] = {{"folder", string}, {"rev", string, optional}};
constexpr ArgSpec kGitCheckoutTime[] = {{"folder", string}, {"commitHash", string}};
constexpr ArgSpec kGitCommitAndPr[] = {{"folder", string}, {"title", string}};
constexpr ArgSpec kCreateGithubPr[] = {
    {"folder", string}, {"branch", string}, {"title", string}, {"body", string}};
constexpr ArgSpec kWriteMcpConfig[] = {{"folder", string}, {"config", string}};
constexpr ArgSpec kStartPreviewServer[] = {{"folder", string}, {"preferredPort", u16, optional}};
// With its only key optional, a call with no arguments at all decodes too.
constexpr ArgSpec kStopPreviewServer[] = {{"folder", string, optional}};
constexpr ArgSpec kUrl[] = {{"url", string}};
constexpr ArgSpec kNotification[] = {{"title", string}, {"message", string}};

// Each row gives the name, where the handler runs, the argument list, the result's TypeScript type
// and the handler. Names must be unique, since the dispatcher keeps one entry per name. `main`
// rows run one after another, so a slow handler there delays the rest; `async` rows may overlap,
// even with themselves. The result type is plain text copied into the generated file: nothing in
// C++ compares it with what the handler returns, so the two must be changed together. Record types
// need the `R.` prefix, which also triggers the import of the records module.
constexpr CommandSpec kCommands[] = {
    // Stored records
    {"save_agent", RunsOn::main, kSaveAgent, "null", &db::handle_save_agent},
    {"remove_agent", RunsOn::main, kId, "null", &db::handle_remove_agent},
    {"get_saved_agents", RunsOn::main, {}, "R.AgentRecord[]", &db::handle_get_saved_agents},
    {"get_task_logs", RunsOn::main, kId, "string", &db::handle_get_task_logs},
    {"save_chat_message", RunsOn::main, kSaveChatMessage, "null", &db::handle_save_chat_message},
    {"get_chat_messages", RunsOn::main, {}, "R.ChatMessage[]", &db::handle_get_chat_messages},
    {"create_squad_run", RunsOn::main, kCreateSquadRun, "null", &db::handle_create_squad_run},
    {"update_squad_run_status", RunsOn::main, kUpdateSquadRunStatus, "null",
     &db::handle_update_squad_run_status},
    {"list_squad_runs", RunsOn::main, kListSquadRuns, "R.SquadRun[]", &db::handle_list_squad_runs},
    {"get_active_squad_run", RunsOn::main, {}, "R.SquadRun | null",
     &db::handle_get_active_squad_run},
    {"record_squad_agent_run", RunsOn::main, kRecordSquadAgentRun, "null",
     &db::handle_record_squad_agent_run},
    {"list_squad_agent_runs", RunsOn::main, kSquadRunId, "R.SquadAgentRun[]",
     &db::handle_list_squad_agent_runs},
    {"get_squad_metrics_summary", RunsOn::main, {}, "R.MetricsSummary",
     &db::handle_get_squad_metrics_summary},
    {"export_squad_report", RunsOn::main, kId, "string", &db::handle_export_squad_report},
    // Agents and tasks
    {"spawn_agent", RunsOn::main, kSpawnAgent, "string", &agents::handle_spawn_agent},
    {"write_to_agent", RunsOn::ordered, kWriteToAgent, "null", &agents::handle_write_to_agent},
    {"resize_agent", RunsOn::main, kResizeAgent, "null", &agents::handle_resize_agent},
    {"kill_agent", RunsOn::main, kId, "null", &agents::handle_kill_agent},
    {"kill_all_agents", RunsOn::main, {}, "null", &agents::handle_kill_all_agents},
    {"kill_folder_processes", RunsOn::main, kFolder, "null", &agents::handle_kill_folder_processes},
    {"pause_pane", RunsOn::main, kId, "null", &agents::handle_pause_pane},
    {"resume_pane", RunsOn::main, kId, "null", &agents::handle_resume_pane},
    {"spawn_task", RunsOn::async, kSpawnTask, "string", &agents::handle_spawn_task},
    {"kill_task", RunsOn::main, kId, "null", &agents::handle_kill_task},
    {"chat_maestro", RunsOn::async, kChatMaestro, "string", &agents::handle_chat_maestro},
    {"check_claude_cli", RunsOn::async, {}, "R.ClaudeCliStatus", &agents::handle_check_claude_cli},
    {"check_provider_health", RunsOn::async, kProvider, "R.ProviderHealth",
     &agents::handle_check_provider_health},
    // Launch settings
    {"set_effort", RunsOn::main, kEffort, "string", &agents::handle_set_effort},
    {"get_effort", RunsOn::main, {}, "string", &agents::handle_get_effort},
    {"set_permission_mode", RunsOn::main, kMode, "string", &agents::handle_set_permission_mode},
    {"get_permission_mode", RunsOn::main, {}, "string", &agents::handle_get_permission_mode},
    {"set_agent_modes", RunsOn::main, kAgentModes, "R.AgentModes", &agents::handle_set_agent_modes},
    {"get_agent_modes", RunsOn::main, {}, "R.AgentModes", &agents::handle_get_agent_modes},
    // Squads and git
    {"init_squad_branch", RunsOn::async, kFolderRunId, "string", &git::handle_init_squad_branch},
    {"restore_squad_stash", RunsOn::async, kFolderRunId, "boolean",
     &git::handle_restore_squad_stash},
    {"rollback_squad_run", RunsOn::async, kRollbackSquadRun, "null",
     &git::handle_rollback_squad_run},
    {"prune_zombie_worktrees", RunsOn::async, kFolder, "number", &git::handle_prune_zombie_worktrees},
    {"prune_completed_squad_branches", RunsOn::async, kFolder, "number",
     &git::handle_prune_completed_squad_branches},
    {"get_git_branch", RunsOn::async, kFolder, "string", &git::handle_get_git_branch},
    {"get_git_status", RunsOn::async, kFolder, "string[]", &git::handle_get_git_status},
    {"get_git_diff", RunsOn::async, kGitDiff, "string", &git::handle_get_git_diff},
    {"git_checkout_time", RunsOn::async, kGitCheckoutTime, "null", &git::handle_git_checkout_time},
    {"git_commit_and_pr", RunsOn::async, kGitCommitAndPr, "string", &git::handle_git_commit_and_pr},
    {"create_github_pr", RunsOn::async, kCreateGithubPr, "string", &git::handle_create_github_pr},
    // Workspace files
    {"read_dir", RunsOn::async, kReadDir, "R.DirEntry[]", &workspace::handle_read_dir},
    {"read_file", RunsOn::async, kReadFile, "string", &workspace::handle_read_file},
    {"write_file", RunsOn::async, kWriteFile, "null", &workspace::handle_write_file},
    {"stat_file", RunsOn::async, kReadFile, "R.FileStat", &workspace::handle_stat_file},
    {"index_workspace", RunsOn::async, kFolder, "null", &workspace::handle_index_workspace},
    {"search_workspace", RunsOn::main, kSearchWorkspace, "R.SearchResult[]",
     &workspace::handle_search_workspace},
    {"search_workspace_grep", RunsOn::async, kSearchWorkspaceGrep, "R.GrepResult[]",
     &workspace::handle_search_workspace_grep},
    {"read_mcp_config", RunsOn::async, kFolder, "string", &workspace::handle_read_mcp_config},
    {"write_mcp_config", RunsOn::async, kWriteMcpConfig, "null", &workspace::handle_write_mcp_config},
    // Preview and knowledge graph
    {"detect_workspace_server", RunsOn::async, kFolder, "R.WorkspaceServerDetection",
     &preview::handle_detect_workspace_server},
    {"start_preview_server", RunsOn::async, kStartPreviewServer, "number",
     &preview::handle_start_preview_server},
    {"stop_preview_server", RunsOn::async, kStopPreviewServer, "null",
     &preview::handle_stop_preview_server},
    {"run_graphify", RunsOn::async, kFolder, "R.GraphifyRunResult", &graph::handle_run_graphify},
    {"get_graphify_html", RunsOn::async, kFolder, "string | null", &graph::handle_get_graphify_html},
    {"get_graphify_graph", RunsOn::async, kFolder, "R.GraphifyGraph | null",
     &graph::handle_get_graphify_graph},
    // Desktop
    {"open_external", RunsOn::async, kUrl, "null", &app::handle_open_external},
    {"send_native_notification", RunsOn::async, kNotification, "null",
     &app::handle_send_native_notification},
    // Data maintenance
    {"prune_old_logs", RunsOn::main, kPruneOldLogs, "number", &db::handle_prune_old_logs},
    {"purge_all_data", RunsOn::main, {}, "null", &db::handle_purge_all_data},
    {"clear_all_agents", RunsOn::main, {}, "null", &db::handle_clear_all_agents},
};

}  // namespace

// The view stays valid for the whole run because the array has static storage. The names are
// string literals, so a map keyed by `string_view`, like the dispatcher's, can refer to them
// without copying. Row order carries through to the generated `COMMAND_NAMES`.
std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace tavrino
