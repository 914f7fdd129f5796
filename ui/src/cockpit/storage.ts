// The cockpit keeps its preferences through the shell's storage wrapper, which never
// throws: a failed read counts as missing, a failed write is ignored. Components take any
// store of the read/write/remove shape, so tests can hand in their own.
import { createSafeStorage, storage, type SafeStorage, type StorageBackend } from '../shell/storage';

export type KeyValueStore = Pick<SafeStorage, 'read' | 'write' | 'remove'>;

/** The part of the browser's Storage a store uses. */
export type StorageLike = StorageBackend;

/** A store over `backing` that never throws. */
export function safeStore(backing: StorageLike | null | (() => StorageLike | null)): KeyValueStore {
  return createSafeStorage(typeof backing === 'function' ? backing : () => backing);
}

/** The store the cockpit uses unless its owner passes another: the shell's own. */
export const cockpitStore: KeyValueStore = storage;

/** A per-folder key: the prefix, "_" and the folder verbatim; the bare prefix without a folder. */
export function folderKey(prefix: string, folder: string): string {
  return folder ? `${prefix}_${folder}` : prefix;
}
