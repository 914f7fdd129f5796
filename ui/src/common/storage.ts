// Every preference goes through here. Browser storage can be missing (disabled, a
// sandboxed frame) or fail (quota, private mode): a failed read counts as "not stored"
// and a failed write is dropped, so a preference problem never breaks the interface.

export interface StorageBackend {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SafeStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
  /** The stored JSON value, or undefined when missing, unreadable or malformed. */
  readJson(key: string): unknown;
}

export function createSafeStorage(backend: () => StorageBackend | null | undefined): SafeStorage {
  const get = (): StorageBackend | null => {
    try {
      return backend() ?? null;
    } catch {
      return null;
    }
  };
  return {
    read(key) {
      try {
        const value = get()?.getItem(key);
        return typeof value === 'string' ? value : null;
      } catch {
        return null;
      }
    },
    write(key, value) {
      try {
        get()?.setItem(key, value);
      } catch {
        // Quota or a disabled store: the value lives on in memory for this session.
      }
    },
    remove(key) {
      try {
        get()?.removeItem(key);
      } catch {
        // Same as a failed write.
      }
    },
    readJson(key) {
      const text = this.read(key);
      if (text === null) return undefined;
      try {
        return JSON.parse(text) as unknown;
      } catch {
        return undefined;
      }
    },
  };
}

/** The web view's local storage. */
export const storage: SafeStorage = createSafeStorage(() =>
  typeof window === 'undefined' ? null : window.localStorage,
);

/** The part of a store that components take, so that tests can hand in their own. */
export type KeyValueStore = Pick<SafeStorage, 'read' | 'write' | 'remove'>;

/** The part of the browser's Storage a store uses. */
export type StorageLike = StorageBackend;

/** A store over `backing` that never throws. */
export function safeStore(backing: StorageLike | null | (() => StorageLike | null)): KeyValueStore {
  return createSafeStorage(typeof backing === 'function' ? backing : () => backing);
}

/** A per-folder key: the prefix, "_" and the folder verbatim; the bare prefix without a folder. */
export function folderKey(prefix: string, folder: string): string {
  return folder ? `${prefix}_${folder}` : prefix;
}
