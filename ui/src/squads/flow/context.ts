// What every part of a squad run shares: the owner's services with their defaults filled
// in, the flow's own switches (one run at a time, the abort flag, the open review), the
// state of the run in progress, and the small services built on them.
import type { EventMap, EventName } from '../../bridge/events.gen';
import type { NotifySound, SquadAgentStatus, SquadFlowDeps, SquadReview, Unlisten } from '../flowTypes';

export const TEST_CMD_KEY = 'ade_test_cmd';
export const DISPATCH_FILE = '.tavrino/squad_dispatch.json';
export const DEVSERVER_EVENT = 'devserver-started';
export const PREVIEW_PORT = 5173;

export function finiteNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function defaultAnnounceDevServer(port: number): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(DEVSERVER_EVENT, { detail: { port } }));
}

export function randomBase36(length: number, random: () => number = Math.random): string {
  let text = '';
  while (text.length < length) text += Math.floor(random() * 36).toString(36);
  return text;
}

/** A task id: a random UUID where the platform has one, else time and randomness. */
export function newTaskId(randomUUID: (() => string) | undefined, now: () => number, random: () => number): string {
  if (randomUUID) return randomUUID();
  return `task-${now()}-${randomBase36(6, random)}`;
}

function platformUUID(): (() => string) | undefined {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return typeof c?.randomUUID === 'function' ? () => c.randomUUID!() : undefined;
}

/** The dispatch file's path as the file commands take it (the folder is also the root). */
export function dispatchFilePath(folder: string): string {
  return `${folder.replace(/[\\/]+$/, '')}/${DISPATCH_FILE}`;
}

/** Everything one run keeps while it goes. */
export interface Run {
  runId: string;
  squadRunId: string;
  squadName: string;
  briefing: string;
  folder: string;
  branch: string;
  /** Task id -> highest cost and tokens seen. */
  usage: Map<string, { cost: number; tokens: number }>;
  totalCost: number;
  totalTokens: number;
  succeeded: Set<string>;
  failed: Set<string>;
  approveAll: boolean;
  previousSummary: string;
  statusRecorded: boolean;
  testCmdAtSetup: string | null;
}

/** The flow's switches, which outlive a run. */
export interface FlowSwitches {
  /** Set by a deploy; cleared by abort. The level loop looks at it before and after every level. */
  deploying: boolean;
  /** From a deploy's start until its run has completely ended. */
  running: boolean;
  /** The run in progress, for abort. */
  current: { folder: string } | null;
  openReview: SquadReview | null;
}

export interface FlowContext {
  deps: SquadFlowDeps;
  now: () => number;
  random: () => number;
  randomUUID: (() => string) | undefined;
  announceDevServer: (port: number) => void;
  /** The test command stored when the flow was made, for a storage that stops answering later. */
  testCmdAtSetup: string | null;
  switches: FlowSwitches;
}

export function createFlowContext(deps: SquadFlowDeps): FlowContext {
  const context: FlowContext = {
    deps,
    now: deps.now ?? Date.now,
    random: deps.random ?? Math.random,
    randomUUID: deps.randomUUID ?? platformUUID(),
    announceDevServer: deps.announceDevServer ?? defaultAnnounceDevServer,
    testCmdAtSetup: null,
    switches: { deploying: false, running: false, current: null, openReview: null },
  };
  // Read once now, so that a storage that stops answering later still gives the last value.
  context.testCmdAtSetup = safeRead(context, TEST_CMD_KEY);
  return context;
}

export function safeRead(ctx: FlowContext, key: string): string | null {
  try {
    return ctx.deps.storage.read(key);
  } catch {
    return null;
  }
}

export async function subscribe<K extends EventName>(
  ctx: FlowContext,
  event: K,
  handler: (payload: EventMap[K]) => void,
  failure: string,
): Promise<Unlisten | null> {
  try {
    return await ctx.deps.bridge.listen(event, handler);
  } catch (err) {
    console.error(failure, err);
    return null;
  }
}

export function notify(ctx: FlowContext, title: string, message: string, sound?: NotifySound): void {
  const { deps } = ctx;
  try {
    const pending = deps.notify(title, message, deps.getState().notificationsEnabled, sound);
    if (pending instanceof Promise) pending.catch((err) => console.warn('Notificação desktop indisponível:', err));
  } catch (err) {
    console.warn('Notificação desktop indisponível:', err);
  }
}

export function setAgentStatus(ctx: FlowContext, id: string, status: SquadAgentStatus): void {
  ctx.deps.setAgents((agents) => agents.map((a) => (a.id === id ? { ...a, status } : a)));
}

export function saveAgent(ctx: FlowContext, id: string, role: string, folder: string): void {
  ctx.deps.bridge.invoke('save_agent', { id, role, folder }).catch((err) => console.error('Erro ao salvar agente:', err));
}

export function recountTotals(run: Run): void {
  let cost = 0;
  let tokens = 0;
  for (const u of run.usage.values()) {
    cost += u.cost;
    tokens += u.tokens;
  }
  run.totalCost = cost;
  run.totalTokens = tokens;
}

export async function recordStatus(ctx: FlowContext, run: Run, status: 'completed' | 'failed'): Promise<void> {
  await ctx.deps.bridge.invoke('update_squad_run_status', {
    id: run.squadRunId,
    status,
    totalCost: run.totalCost,
    totalTokens: Math.round(run.totalTokens),
  });
  run.statusRecorded = true;
}
