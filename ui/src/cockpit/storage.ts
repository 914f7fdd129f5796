// Local storage for the cockpit's preferences, wrapped so that a missing or failing storage
// never raises: a failed read counts as missing, a failed write is ignored. The shell keeps
// its own wrapper with the same rules and the same read/write/remove shape; the cockpit
// takes any object of this shape, so the shell can hand its own in.

export interface KeyValueStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
}

/** The part of the browser's Storage this wrapper uses. */
export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function browserStorage(): StorageLike | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    // Some browsers refuse access to the property itself (privacy settings).
    return null;
  }
}

/** A store over `backing` (the browser's local storage by default) that never throws. */
export function safeStore(backing: StorageLike | null | (() => StorageLike | null) = browserStorage): KeyValueStore {
  const target = () => (typeof backing === 'function' ? backing() : backing);
  return {
    read(key) {
      try {
        const value = target()?.getItem(key);
        return typeof value === 'string' ? value : null;
      } catch {
        return null;
      }
    },
    write(key, value) {
      try {
        target()?.setItem(key, value);
      } catch {
        // full or refused: the preference is simply not kept
      }
    },
    remove(key) {
      try {
        target()?.removeItem(key);
      } catch {
        // nothing to do
      }
    },
  };
}

/** The store the cockpit uses unless its owner passes another. */
export const cockpitStore: KeyValueStore = safeStore();

/** A per-folder key: the prefix, "_" and the folder verbatim; the bare prefix without a folder. */
export function folderKey(prefix: string, folder: string): string {
  return folder ? `${prefix}_${folder}` : prefix;
}
