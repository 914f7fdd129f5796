// Generated from the back end's command table by gen_command_types. Do not edit.

export interface CommandMap {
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
  'prune_old_logs',
  'purge_all_data',
  'clear_all_agents',
];
