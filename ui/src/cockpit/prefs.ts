// The cockpit's stored preferences and how their texts are read.
import { folderKey, type KeyValueStore } from '../common/storage';

export type AgentViewMode = 'raw' | 'friendly';

export const SHOW_PREVIEW_KEY = 'ade_cockpit_show_preview';
export const AGENT_VIEW_MODE_KEY = 'ade_agent_view_mode';
export const SKIP_CONFIRM_CLOSE_PREFIX = 'ade_skip_confirm_close_agent';

/** `raw` only when stored as such; anything else, missing included, is `friendly`. */
export function parseViewMode(stored: string | null): AgentViewMode {
  return stored === 'raw' ? 'raw' : 'friendly';
}

/** The preview is shown unless stored as "false". */
export function parseShowPreview(stored: string | null): boolean {
  return stored !== 'false';
}

export function skipConfirmCloseKey(folder: string): string {
  return folderKey(SKIP_CONFIRM_CLOSE_PREFIX, folder);
}

/** Closing an agent asks first unless "true" is stored for the folder. */
export function parseSkipConfirm(stored: string | null): boolean {
  return stored === 'true';
}

export function loadViewMode(store: KeyValueStore): AgentViewMode {
  return parseViewMode(store.read(AGENT_VIEW_MODE_KEY));
}

export function saveViewMode(store: KeyValueStore, mode: AgentViewMode): void {
  store.write(AGENT_VIEW_MODE_KEY, mode);
}

export function loadShowPreview(store: KeyValueStore): boolean {
  return parseShowPreview(store.read(SHOW_PREVIEW_KEY));
}

export function saveShowPreview(store: KeyValueStore, shown: boolean): void {
  store.write(SHOW_PREVIEW_KEY, shown ? 'true' : 'false');
}

export function loadSkipConfirmClose(store: KeyValueStore, folder: string): boolean {
  return parseSkipConfirm(store.read(skipConfirmCloseKey(folder)));
}

export function saveSkipConfirmClose(store: KeyValueStore, folder: string): void {
  store.write(skipConfirmCloseKey(folder), 'true');
}
