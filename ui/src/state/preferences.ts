// The interface's stored preferences: their keys, and how a stored text becomes a value.
// Whatever is stored (nothing, garbage, a value of an older version), reading gives a
// usable value; nothing here touches storage itself.
import { folderKey } from '../common/storage';import { EFFORT_LEVELS, type EffortLevel } from '../bridge/agentOptions.gen';
import { mergeStoredSquads } from '../squads/storedSquads';
import { DEFAULT_SQUAD, type SquadsMap } from '../squads/templates';

export const TABS = ['cockpit', 'graph', 'history', 'editor', 'preview', 'office', 'maestro', 'config'] as const;
export type TabId = (typeof TABS)[number];

// The effort levels are the back end's own list.
export const EFFORTS = EFFORT_LEVELS;
export type Effort = EffortLevel;

export const KEYS = {
  folder: 'ade_folder',
  model: 'ade_model',
  costLimit: 'ade_cost_limit',
  costLimitEnabled: 'ade_cost_limit_enabled',
  activeAgents: 'ade_active_agents',
  squads: 'ade_squads',
  effort: 'ade_effort',
  activeTab: 'ade_active_tab',
  interactiveQualityGate: 'ade_interactive_qg',
  notificationsEnabled: 'ade_notifications_enabled',
  sidebarCollapsed: 'ade_sidebar_collapsed',
  cavemanMode: 'ade_caveman_mode',
  ponytailMode: 'ade_ponytail_mode',
  autoGraphify: 'ade_auto_graphify',
  projectsList: 'ade_projects_list',
  activeProjectId: 'ade_active_project_id',
} as const;

export const DEFAULT_COST_LIMIT = 10;
export const DEFAULT_MODEL = 'default';
/** What an old version stored when the user picked its model combination. */
export const LEGACY_MODEL = 'Combo-modelos';

export type AgentStatus = 'working' | 'done' | 'failed';

export interface AgentRecord {
  /** Task id or agent id. */
  id: string;
  /** Display name. */
  role: string;
  /** Workspace the agent works in. */
  folder: string;
  status: AgentStatus;
}

export function parseActiveTab(raw: string | null): TabId {
  return (TABS as readonly string[]).includes(raw ?? '') ? (raw as TabId) : 'cockpit';
}

export function parseEffort(raw: string | null): Effort {
  return (EFFORTS as readonly string[]).includes(raw ?? '') ? (raw as Effort) : 'high';
}

export function isEffort(value: string): value is Effort {
  return (EFFORTS as readonly string[]).includes(value);
}

export function parseCostLimit(raw: string | null): number {
  if (raw === null) return DEFAULT_COST_LIMIT;
  const value = Number.parseFloat(raw);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_COST_LIMIT;
}

export function parseModel(raw: string | null): string {
  return raw === null || raw === LEGACY_MODEL ? DEFAULT_MODEL : raw;
}

/** Flags that are off unless the stored text is exactly "true". */
export function parseFlag(raw: string | null): boolean {
  return raw === 'true';
}

/** Flags that are on unless the stored text is exactly "false". */
export function parseFlagDefaultOn(raw: string | null): boolean {
  return raw !== 'false';
}

/**
 * An agent list read back from storage. Nothing survives a reload in the working state:
 * those agents (and the back end's "interrupted" ones) are shown as failed.
 */
export function parseStoredAgents(stored: unknown): AgentRecord[] {
  if (!Array.isArray(stored)) return [];
  const agents: AgentRecord[] = [];
  for (const item of stored) {
    const agent = toAgentRecord(item);
    if (agent) agents.push(agent);
  }
  return agents;
}

function toAgentRecord(item: unknown): AgentRecord | null {
  if (typeof item !== 'object' || item === null) return null;
  const r = item as Record<string, unknown>;
  if (typeof r.id !== 'string' || r.id === '') return null;
  return {
    id: r.id,
    role: typeof r.role === 'string' ? r.role : '',
    folder: typeof r.folder === 'string' ? r.folder : '',
    status: settledStatus(r.status),
  };
}

// "working" and "interrupted" cannot be true any more after a reload; anything unknown is
// shown as failed rather than as finished.
function settledStatus(status: unknown): AgentStatus {
  return status === 'done' ? 'done' : 'failed';
}

/**
 * The back end's saved agents as the shell shows them: only those of the open workspace
 * (or without one), and none still working after a restart.
 */
export function restoreSavedAgents(
  records: readonly { id: string; role: string; folder: string; status: string }[],
  folder: string,
): AgentRecord[] {
  return records
    .filter((r) => !folder || !r.folder || r.folder === folder)
    .map((r) => ({
      id: r.id,
      role: r.role,
      folder: r.folder,
      status: settledStatus(r.status),
    }));
}

/** The preferences kept in storage, each under its own key. */
export interface StoredPreferences {
  folder: string;
  model: string;
  costLimit: number;
  costLimitEnabled: boolean;
  squads: SquadsMap;
  selectedEffort: Effort;
  activeTab: TabId;
  interactiveQualityGate: boolean;
  notificationsEnabled: boolean;
  isSidebarCollapsed: boolean;
  cavemanMode: boolean;
  ponytailMode: boolean;
  autoGraphify: boolean;
}

export interface Preferences extends StoredPreferences {
  /** Not stored: every start begins with the default squad. */
  squad: string;
}

/** One stored preference: where it lives, how its text becomes a value and back. */
export interface Preference<T> {
  key: string;
  /** The stored text as a value; whatever the text, a usable one. */
  parse: (raw: string) => T;
  /** The text to store; null removes the key. */
  serialize: (value: T) => string | null;
  /** The value when nothing is stored. */
  readonly default: T;
}

export type PreferenceTable = { readonly [K in keyof StoredPreferences]: Preference<StoredPreferences[K]> };

function jsonOrUndefined(raw: string): unknown {
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

function flag(key: string): Preference<boolean> {
  return { key, parse: parseFlag, serialize: String, default: false };
}

/** Every stored preference; the application state and its persistence follow from it. */
export const PREFERENCES: PreferenceTable = {
  folder: { key: KEYS.folder, parse: (raw) => raw, serialize: (folder) => (folder ? folder : null), default: '' },
  model: { key: KEYS.model, parse: parseModel, serialize: (model) => model, default: DEFAULT_MODEL },
  costLimit: { key: KEYS.costLimit, parse: parseCostLimit, serialize: String, default: DEFAULT_COST_LIMIT },
  costLimitEnabled: { key: KEYS.costLimitEnabled, parse: parseFlagDefaultOn, serialize: String, default: true },
  squads: {
    key: KEYS.squads,
    parse: (raw) => mergeStoredSquads(jsonOrUndefined(raw)),
    serialize: (squads) => JSON.stringify(squads),
    // A fresh map each time: the built-in squads are never shared between two states.
    get default() {
      return mergeStoredSquads(undefined);
    },
  },
  selectedEffort: { key: KEYS.effort, parse: parseEffort, serialize: (effort) => effort, default: 'high' },
  activeTab: { key: KEYS.activeTab, parse: parseActiveTab, serialize: (tab) => tab, default: 'cockpit' },
  interactiveQualityGate: flag(KEYS.interactiveQualityGate),
  notificationsEnabled: flag(KEYS.notificationsEnabled),
  isSidebarCollapsed: flag(KEYS.sidebarCollapsed),
  cavemanMode: flag(KEYS.cavemanMode),
  ponytailMode: flag(KEYS.ponytailMode),
  autoGraphify: flag(KEYS.autoGraphify),
};

export const PREFERENCE_NAMES = Object.keys(PREFERENCES) as ReadonlyArray<keyof StoredPreferences>;

export function readPreference<K extends keyof StoredPreferences>(source: PreferenceSource, name: K): StoredPreferences[K] {
  const preference = PREFERENCES[name] as Preference<StoredPreferences[K]>;
  const raw = source.read(preference.key);
  return raw === null ? preference.default : preference.parse(raw);
}

export interface PreferenceSource {
  read(key: string): string | null;
  readJson(key: string): unknown;
}

export function readStoredPreferences(source: PreferenceSource): StoredPreferences {
  const values: Partial<Record<keyof StoredPreferences, unknown>> = {};
  for (const name of PREFERENCE_NAMES) values[name] = readPreference(source, name);
  return values as StoredPreferences;
}

export function readPreferences(source: PreferenceSource): Preferences {
  return { ...readStoredPreferences(source), squad: DEFAULT_SQUAD };
}

export function readAgents(source: PreferenceSource, folder: string): AgentRecord[] {
  return parseStoredAgents(source.readJson(folderKey(KEYS.activeAgents, folder)));
}
