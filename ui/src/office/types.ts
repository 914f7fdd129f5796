// What the office view hands the engine: a snapshot of the squad, built from the
// application state. The engine keeps only the latest one and never talks to the back end.

export type OfficeStatus = 'working' | 'idle' | 'done' | 'waiting' | 'offline';
export type Look = 'f' | 'm';

export interface RoomEffect {
  kind: 'alarm' | 'party';
  text: string;
  /** ms since epoch. */
  at: number;
  until: number;
  agentId?: string;
}

export interface SnapshotRoom {
  id: string;
  name: string;
  path: string;
  slot: number;
  seed: number;
  createdAt: number;
  effect?: RoomEffect;
}

export interface AgentStats {
  toolCalls: number;
  tokensIn: number;
  tokensOut: number;
  subagents: number;
}

export interface SnapshotAgent {
  id: string;
  kind: 'main' | 'sub';
  parentId?: string;
  roomId: string;
  name: string;
  look: Look;
  role: string;
  title: string;
  sessionId: string;
  account: string;
  status: OfficeStatus;
  waitingFor?: string;
  startedAt: number;
  lastEventAt: number;
  statusSince: number;
  stats: AgentStats;
  tasks: Array<{ status: string; title: string }>;
  recent: unknown[];
  seed: number;
}

export interface SnapshotAccount {
  id: string;
  short: string;
  name: string;
  color: string;
  configDir: string;
  sessions: number;
  usageStatus: string;
}

export interface Snapshot {
  rev: number;
  /** ms since epoch when built. */
  serverTime: number;
  rooms: SnapshotRoom[];
  agents: SnapshotAgent[];
  accounts: SnapshotAccount[];
  meta: {
    demo: boolean;
    sources: Array<{ label: string; path: string; sessions: number; ok: boolean }>;
    startedAt: number;
    version: string;
  };
}

export type BubbleMode = 'important' | 'all' | 'none';
export type Liveliness = 'calm' | 'normal' | 'lively';

export interface EngineOptions {
  showNames: boolean;
  bubbles: BubbleMode;
  liveliness: Liveliness;
  followSelected: boolean;
  dayNight: boolean;
}

export const DEFAULT_OPTIONS: EngineOptions = {
  showNames: true,
  bubbles: 'important',
  liveliness: 'normal',
  followSelected: false,
  dayNight: true,
};

export type Selection = { type: 'agent'; id: string } | { type: 'room'; id: string } | null;

/** A sound the engine asks for; the view decides what it plays. */
export interface SoundCue {
  kind: 'keys' | 'elevator' | 'pingpong' | 'table' | 'arcade';
  /** 0..1 */
  gain: number;
  /** -0.7..0.7 */
  pan: number;
  /** clicks, for `keys` */
  count?: number;
}
