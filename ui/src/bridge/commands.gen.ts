// Generated from the back end's command table by gen_command_types. Do not edit.
import type * as R from './records';

export interface CommandMap {
  save_agent: {
    args: {
      id: string;
      role: string;
      folder: string;
    };
    result: null;
  };
  remove_agent: {
    args: {
      id: string;
    };
    result: null;
  };
  get_saved_agents: {
    args: {};
    result: R.AgentRecord[];
  };
  get_task_logs: {
    args: {
      id: string;
    };
    result: string;
  };
  save_chat_message: {
    args: {
      role: string;
      content: string;
    };
    result: null;
  };
  get_chat_messages: {
    args: {};
    result: R.ChatMessage[];
  };
  create_squad_run: {
    args: {
      id: string;
      briefing: string;
      squadName: string;
      branchName: string;
      folder: string;
    };
    result: null;
  };
  update_squad_run_status: {
    args: {
      id: string;
      status: string;
      totalCost: number;
      totalTokens: number;
    };
    result: null;
  };
  list_squad_runs: {
    args: {
      limit?: number | null;
      offset?: number | null;
    };
    result: R.SquadRun[];
  };
  get_active_squad_run: {
    args: {};
    result: R.SquadRun | null;
  };
  record_squad_agent_run: {
    args: {
      id: string;
      squadRunId: string;
      role: string;
      cost: number;
      tokens: number;
      status: string;
    };
    result: null;
  };
  list_squad_agent_runs: {
    args: {
      squadRunId: string;
    };
    result: R.SquadAgentRun[];
  };
  get_squad_metrics_summary: {
    args: {};
    result: R.MetricsSummary;
  };
  export_squad_report: {
    args: {
      id: string;
    };
    result: string;
  };
  spawn_agent: {
    args: {
      folder: string;
      id?: string | null;
      effort?: string | null;
      isPiloto?: boolean | null;
      rows?: number | null;
      cols?: number | null;
    };
    result: string;
  };
  write_to_agent: {
    args: {
      id: string;
      input: string;
    };
    result: null;
  };
  resize_agent: {
    args: {
      id: string;
      rows: number;
      cols: number;
    };
    result: null;
  };
  kill_agent: {
    args: {
      id: string;
    };
    result: null;
  };
  kill_all_agents: {
    args: {};
    result: null;
  };
  kill_folder_processes: {
    args: {
      folder: string;
    };
    result: null;
  };
  pause_pane: {
    args: {
      id: string;
    };
    result: null;
  };
  resume_pane: {
    args: {
      id: string;
    };
    result: null;
  };
  spawn_task: {
    args: {
      folder: string;
      prompt: string;
      effort: string;
      model: string;
      squadBranch?: string | null;
      testCmd?: string | null;
      provider?: string | null;
      taskId?: string | null;
    };
    result: string;
  };
  kill_task: {
    args: {
      id: string;
    };
    result: null;
  };
  chat_maestro: {
    args: {
      folder: string;
      prompt: string;
      model: string;
      effort?: string | null;
    };
    result: string;
  };
  check_claude_cli: {
    args: {};
    result: R.ClaudeCliStatus;
  };
  check_provider_health: {
    args: {
      provider: string;
    };
    result: R.ProviderHealth;
  };
  set_effort: {
    args: {
      effort: string;
    };
    result: string;
  };
  get_effort: {
    args: {};
    result: string;
  };
  set_permission_mode: {
    args: {
      mode: string;
    };
    result: string;
  };
  get_permission_mode: {
    args: {};
    result: string;
  };
  set_agent_modes: {
    args: {
      caveman: boolean;
      ponytail: boolean;
      autoGraphify?: boolean | null;
    };
    result: R.AgentModes;
  };
  get_agent_modes: {
    args: {};
    result: R.AgentModes;
  };
  init_squad_branch: {
    args: {
      folder: string;
      runId: string;
    };
    result: string;
  };
  restore_squad_stash: {
    args: {
      folder: string;
      runId: string;
    };
    result: boolean;
  };
  rollback_squad_run: {
    args: {
      folder: string;
      branchName: string;
    };
    result: null;
  };
  prune_zombie_worktrees: {
    args: {
      folder: string;
    };
    result: number;
  };
  prune_completed_squad_branches: {
    args: {
      folder: string;
    };
    result: number;
  };
  get_git_branch: {
    args: {
      folder: string;
    };
    result: string;
  };
  get_git_status: {
    args: {
      folder: string;
    };
    result: string[];
  };
  get_git_diff: {
    args: {
      folder: string;
      rev?: string | null;
    };
    result: string;
  };
  git_checkout_time: {
    args: {
      folder: string;
      commitHash: string;
    };
    result: null;
  };
  git_commit_and_pr: {
    args: {
      folder: string;
      title: string;
    };
    result: string;
  };
  create_github_pr: {
    args: {
      folder: string;
      branch: string;
      title: string;
      body: string;
    };
    result: string;
  };
  read_dir: {
    args: {
      path: string;
      root?: string | null;
      depth?: number | null;
    };
    result: R.DirEntry[];
  };
  read_file: {
    args: {
      path: string;
      root?: string | null;
    };
    result: string;
  };
  write_file: {
    args: {
      path: string;
      contents: string;
      root?: string | null;
    };
    result: null;
  };
  stat_file: {
    args: {
      path: string;
      root?: string | null;
    };
    result: R.FileStat;
  };
  index_workspace: {
    args: {
      folder: string;
    };
    result: null;
  };
  search_workspace: {
    args: {
      query: string;
      folder?: string | null;
    };
    result: R.SearchResult[];
  };
  search_workspace_grep: {
    args: {
      folder: string;
      query: string;
      caseSensitive?: boolean | null;
    };
    result: R.GrepResult[];
  };
  read_mcp_config: {
    args: {
      folder: string;
    };
    result: string;
  };
  write_mcp_config: {
    args: {
      folder: string;
      config: string;
    };
    result: null;
  };
  detect_workspace_server: {
    args: {
      folder: string;
    };
    result: R.WorkspaceServerDetection;
  };
  start_preview_server: {
    args: {
      folder: string;
      preferredPort?: number | null;
    };
    result: number;
  };
  stop_preview_server: {
    args: {
      folder?: string | null;
    };
    result: null;
  };
  run_graphify: {
    args: {
      folder: string;
    };
    result: R.GraphifyRunResult;
  };
  get_graphify_html: {
    args: {
      folder: string;
    };
    result: string | null;
  };
  get_graphify_graph: {
    args: {
      folder: string;
    };
    result: R.GraphifyGraph | null;
  };
  open_external: {
    args: {
      url: string;
    };
    result: null;
  };
  send_native_notification: {
    args: {
      title: string;
      message: string;
    };
    result: null;
  };
  prune_old_logs: {
    args: {
      days?: number | null;
      daysToKeep?: number | null;
    };
    result: number;
  };
  purge_all_data: {
    args: {};
    result: null;
  };
  clear_all_agents: {
    args: {};
    result: null;
  };
}

export type CommandName = keyof CommandMap;

export const COMMAND_NAMES: readonly CommandName[] = [
  'save_agent',
  'remove_agent',
  'get_saved_agents',
  'get_task_logs',
  'save_chat_message',
  'get_chat_messages',
  'create_squad_run',
  'update_squad_run_status',
  'list_squad_runs',
  'get_active_squad_run',
  'record_squad_agent_run',
  'list_squad_agent_runs',
  'get_squad_metrics_summary',
  'export_squad_report',
  'spawn_agent',
  'write_to_agent',
  'resize_agent',
  'kill_agent',
  'kill_all_agents',
  'kill_folder_processes',
  'pause_pane',
  'resume_pane',
  'spawn_task',
  'kill_task',
  'chat_maestro',
  'check_claude_cli',
  'check_provider_health',
  'set_effort',
  'get_effort',
  'set_permission_mode',
  'get_permission_mode',
  'set_agent_modes',
  'get_agent_modes',
  'init_squad_branch',
  'restore_squad_stash',
  'rollback_squad_run',
  'prune_zombie_worktrees',
  'prune_completed_squad_branches',
  'get_git_branch',
  'get_git_status',
  'get_git_diff',
  'git_checkout_time',
  'git_commit_and_pr',
  'create_github_pr',
  'read_dir',
  'read_file',
  'write_file',
  'stat_file',
  'index_workspace',
  'search_workspace',
  'search_workspace_grep',
  'read_mcp_config',
  'write_mcp_config',
  'detect_workspace_server',
  'start_preview_server',
  'stop_preview_server',
  'run_graphify',
  'get_graphify_html',
  'get_graphify_graph',
  'open_external',
  'send_native_notification',
  'prune_old_logs',
  'purge_all_data',
  'clear_all_agents',
];
