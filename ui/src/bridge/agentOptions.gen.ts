// Generated from the agents' allowed values by gen_command_types. Do not edit.

export const EFFORT_LEVELS = ['low', 'medium', 'high', 'xhigh', 'max'] as const;
export type EffortLevel = (typeof EFFORT_LEVELS)[number];
export const DEFAULT_EFFORT: EffortLevel = 'high';
export const PERMISSION_MODES = ['manual', 'auto', 'prompt', 'dontAsk', 'plan', 'bypassPermissions', 'acceptEdits'] as const;
export type PermissionMode = (typeof PERMISSION_MODES)[number];
export const DEFAULT_PERMISSION_MODE: PermissionMode = 'bypassPermissions';
