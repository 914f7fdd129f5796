// The window's keyboard shortcuts, as data: which key combination does what. The checks
// run in a fixed order, so an earlier combination wins over a later, looser one.
import type { TabId } from '../state/preferences';

export type ShortcutAction =
  | { kind: 'focus-maestro' }
  | { kind: 'toggle-grep' }
  | { kind: 'toggle-sidebar' }
  | { kind: 'toggle-quick-search' }
  | { kind: 'toggle-mcp' }
  | { kind: 'tab'; tab: TabId }
  | { kind: 'close-overlays' };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const DIGIT_TABS: Record<string, TabId | 'mcp'> = {
  '0': 'cockpit',
  '1': 'cockpit',
  '2': 'graph',
  '3': 'history',
  '4': 'editor',
  '5': 'preview',
  '6': 'office',
  '7': 'config',
  '8': 'mcp',
  '9': 'config',
};

export function resolveShortcut(e: KeyPress): ShortcutAction | null {
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const mod = e.ctrlKey || e.metaKey;
  const plain = mod && !e.shiftKey && !e.altKey;
  if (e.ctrlKey && e.shiftKey && key === 'k') return { kind: 'focus-maestro' };
  if (mod && e.shiftKey && key === 'f') return { kind: 'toggle-grep' };
  if (plain && key === 'b') return { kind: 'toggle-sidebar' };
  if (mod && key === 'p') return { kind: 'toggle-quick-search' };
  if (plain && key === 'm') return { kind: 'tab', tab: 'maestro' };
  if (plain && key in DIGIT_TABS) {
    const target = DIGIT_TABS[key]!;
    return target === 'mcp' ? { kind: 'toggle-mcp' } : { kind: 'tab', tab: target };
  }
  if (e.key === 'Escape') return { kind: 'close-overlays' };
  return null;
}

/** Keys typed into a terminal belong to the program running in it. */
export function isInsideTerminal(target: EventTarget | null): boolean {
  const el = target as { closest?: (selector: string) => unknown } | null;
  return typeof el?.closest === 'function' && el.closest('.xterm, [data-terminal]') != null;
}
