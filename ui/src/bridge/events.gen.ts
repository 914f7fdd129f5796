// Generated from the back end's event table by gen_command_types. Do not edit.

export interface EventMap {
  'task-output': { id: string; data: Uint8Array };
  'token-usage': { id: string; tokens: number; cost: number };
  'merge-conflict': string;
  'task-finished': { id: string; success: boolean; reason?: string };
  'pty-output': { id: string; data: Uint8Array };
  'pty-exit': string;
  'maestro-chunk': string;
  'update-progress': { downloaded: number; total: number | null };
}

export type EventName = keyof EventMap;

export const EVENT_NAMES: readonly EventName[] = [
  'task-output',
  'token-usage',
  'merge-conflict',
  'task-finished',
  'pty-output',
  'pty-exit',
  'maestro-chunk',
  'update-progress',
];
