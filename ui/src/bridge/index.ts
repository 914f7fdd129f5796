// The only module that knows how the page reaches the back end. Views call `invoke`
// and `listen`; the command names and argument shapes come from the back end's table.
import { BridgeClient, type BridgeStatus } from './client';
import type { CommandMap, CommandName } from './commands.gen';
import type { EventMap, EventName } from './events.gen';

export { BridgeError, type BridgeStatus } from './client';
export type { CommandMap, CommandName } from './commands.gen';
export type { EventMap, EventName } from './events.gen';
export {
  DEFAULT_EFFORT,
  DEFAULT_PERMISSION_MODE,
  EFFORT_LEVELS,
  PERMISSION_MODES,
  type EffortLevel,
  type PermissionMode,
} from './agentOptions.gen';

// The payloads views name most, from the back end's event table.
export type TaskFinishedPayload = EventMap['task-finished'];
export type TokenUsagePayload = EventMap['token-usage'];
/** A byte-stream event's payload (`task-output`, `pty-output`). */
export type ByteStreamPayload = EventMap['task-output'];

/** Subscribes to one of the back end's events; the payload type comes from its table. */
export type ListenFn = <K extends EventName>(event: K, handler: (payload: EventMap[K]) => void) => () => void;

type ArgsOf<K extends CommandName> = CommandMap[K]['args'];
// Commands whose arguments are all optional may be called without an argument object.
type ArgsParam<K extends CommandName> =
  Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/**
 * This load of the page, named for the back end: the terminals it starts are its own and
 * end when it is reloaded or closed. Kept in memory only, so that a reload is a new page,
 * and the same across this load's reconnections.
 */
export const PAGE_ID: string = newPageId();

function newPageId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function bridgeUrl(): string {
  const scheme = window.location.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${window.location.host}/bridge?page=${PAGE_ID}`;
}

const client = new BridgeClient(bridgeUrl());

export function invoke<K extends CommandName>(
  cmd: K,
  ...[args]: ArgsParam<K>
): Promise<CommandMap[K]['result']> {
  return client.call(cmd, args ?? {}) as Promise<CommandMap[K]['result']>;
}

/**
 * The window shell's own commands (`plugin:app|mode`, `plugin:dialog|open`, ...), which the
 * back end serves beside the command table; their shapes are declared where they are used
 * (ui/src/dialogs).
 */
export function invokeShell<T>(cmd: `plugin:${string}`, args: object = {}): Promise<T> {
  return client.call(cmd, args) as Promise<T>;
}

export function listen<K extends EventName>(event: K, handler: (payload: EventMap[K]) => void): () => void {
  return client.listen(event, handler as (payload: unknown) => void);
}

export function bridgeStatus(): BridgeStatus {
  return client.status;
}

export function onBridgeStatus(handler: (status: BridgeStatus) => void): () => void {
  return client.onStatus(handler);
}

export function connectBridge(): void {
  client.connect();
}

// Reachable from the developer tools and from end-to-end tests. Only our own scripts run
// in this page (the content security policy forbids any other), so this exposes nothing
// that a page script could not already import.
declare global {
  interface Window {
    tavrinoBridge?: { invoke: (cmd: string, args?: object) => Promise<unknown> };
  }
}
window.tavrinoBridge = { invoke: (cmd, args) => client.call(cmd, args ?? {}) };
