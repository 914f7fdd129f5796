// The extra terminal panes a user opens by hand, and how their list is kept per folder.
import { MAX_AGENT_PANES } from './gridLayout';
import { folderKey, type KeyValueStore } from '../common/storage';

export interface ExtraPane {
  /** `extra-<creation time in ms>`. */
  id: string;
  /** `pane-<n>`, n being the list's length plus one at creation. */
  name: string;
  exited: boolean;
  /** Raised to start a fresh terminal and process in the pane. */
  restartKey: number;
  paused: boolean;
  /** The back-end id of the pane's terminal once known; empty before and after. */
  agentId: string;
}

export const EXTRA_PANES_PREFIX = 'ade_extra_panes';

export function extraPanesKey(folder: string): string {
  return folderKey(EXTRA_PANES_PREFIX, folder);
}

function fresh(id: string, name: string): ExtraPane {
  return { id, name, exited: false, restartKey: 0, paused: false, agentId: '' };
}

/**
 * The stored list of `text`: entries with a text `id` and `name`, each id once, at most as
 * many as the cockpit has room for. Anything unreadable gives an empty list. Processes do
 * not survive a reload, so every pane starts afresh.
 */
export function parseExtraPanes(text: string | null): ExtraPane[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const panes: ExtraPane[] = [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, name } = entry as { id?: unknown; name?: unknown };
    if (typeof id !== 'string' || typeof name !== 'string' || !id || seen.has(id)) continue;
    seen.add(id);
    panes.push(fresh(id, name));
    if (panes.length === MAX_AGENT_PANES) break;
  }
  return panes;
}

/** What is stored for `panes`: their ids and names only. */
export function serializeExtraPanes(panes: readonly ExtraPane[]): string {
  return JSON.stringify(panes.map(({ id, name }) => ({ id, name })));
}

export function loadExtraPanes(store: KeyValueStore, folder: string): ExtraPane[] {
  return parseExtraPanes(store.read(extraPanesKey(folder)));
}

export function saveExtraPanes(store: KeyValueStore, folder: string, panes: readonly ExtraPane[]): void {
  store.write(extraPanesKey(folder), serializeExtraPanes(panes));
}

/**
 * A new pane for the end of `panes`, created at `now`. Two panes created within the same
 * millisecond would share an id, so the time is moved on past any id already taken.
 */
export function newExtraPane(panes: readonly ExtraPane[], now: number): ExtraPane {
  const taken = new Set(panes.map((p) => p.id));
  let time = now;
  while (taken.has(`extra-${time}`)) time++;
  return fresh(`extra-${time}`, `pane-${panes.length + 1}`);
}
