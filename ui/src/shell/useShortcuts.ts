// The window's keyboard shortcuts as a table: which combination (named by the action
// `resolveShortcut` gives for it) runs what. Keys typed into a terminal belong to the
// program running in it and are never taken.
import { useEffect, useRef } from 'react';

import { isInsideTerminal, resolveShortcut, type ShortcutAction } from './shortcuts';

export type ShortcutKind = ShortcutAction['kind'];

export interface Shortcut<K extends ShortcutKind = ShortcutKind> {
  /** The combinations, by the action they resolve to (see shortcuts.ts). */
  keys: K;
  /** Does it; returning false leaves the key to the page (nothing was done). */
  run: (action: Extract<ShortcutAction, { kind: K }>) => boolean | void;
}

/** One entry of the table, typed by its kind. */
export function shortcut<K extends ShortcutKind>(keys: K, run: Shortcut<K>['run']): Shortcut {
  return { keys, run } as unknown as Shortcut;
}

/** Listens to the window's keys for as long as the caller is mounted; the table may change between renders. */
export function useShortcuts(table: readonly Shortcut[]): void {
  const latest = useRef(table);
  latest.current = table;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (isInsideTerminal(e.target)) return;
      const action = resolveShortcut(e);
      if (!action) return;
      const entry = latest.current.find((s) => s.keys === action.kind);
      if (!entry) return;
      if (entry.run(action as never) === false) return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
