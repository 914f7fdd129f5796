import { describe, expect, it } from 'vitest';

import { isInsideTerminal, resolveShortcut, type KeyPress } from './shortcuts';

const press = (key: string, mods: Partial<Omit<KeyPress, 'key'>> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('keyboard shortcuts', () => {
  it.each([
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true }), { kind: 'focus-maestro' }],
    ['Ctrl+Shift+F', press('F', { ctrlKey: true, shiftKey: true }), { kind: 'toggle-grep' }],
    ['Cmd+Shift+F', press('f', { metaKey: true, shiftKey: true }), { kind: 'toggle-grep' }],
    ['Ctrl+B', press('b', { ctrlKey: true }), { kind: 'toggle-sidebar' }],
    ['Ctrl+Shift+B is not the sidebar', press('B', { ctrlKey: true, shiftKey: true }), null],
    ['Ctrl+Alt+B is not the sidebar', press('b', { ctrlKey: true, altKey: true }), null],
    ['Ctrl+P', press('p', { ctrlKey: true }), { kind: 'toggle-quick-search' }],
    ['Cmd+P', press('p', { metaKey: true }), { kind: 'toggle-quick-search' }],
    ['Ctrl+M', press('m', { ctrlKey: true }), { kind: 'tab', tab: 'maestro' }],
    ['Ctrl+0', press('0', { ctrlKey: true }), { kind: 'tab', tab: 'cockpit' }],
    ['Ctrl+1', press('1', { ctrlKey: true }), { kind: 'tab', tab: 'cockpit' }],
    ['Ctrl+2', press('2', { ctrlKey: true }), { kind: 'tab', tab: 'graph' }],
    ['Ctrl+3', press('3', { ctrlKey: true }), { kind: 'tab', tab: 'history' }],
    ['Ctrl+4', press('4', { ctrlKey: true }), { kind: 'tab', tab: 'editor' }],
    ['Cmd+5', press('5', { metaKey: true }), { kind: 'tab', tab: 'preview' }],
    ['Ctrl+6', press('6', { ctrlKey: true }), { kind: 'tab', tab: 'office' }],
    ['Ctrl+7', press('7', { ctrlKey: true }), { kind: 'tab', tab: 'config' }],
    ['Ctrl+8', press('8', { ctrlKey: true }), { kind: 'toggle-mcp' }],
    ['Ctrl+9', press('9', { ctrlKey: true }), { kind: 'tab', tab: 'config' }],
    ['Alt+Ctrl+2 is nothing', press('2', { ctrlKey: true, altKey: true }), null],
    ['a plain 2 is nothing', press('2'), null],
    ['Escape', press('Escape'), { kind: 'close-overlays' }],
    ['a plain p is nothing', press('p'), null],
  ])('%s', (_what, key, action) => {
    expect(resolveShortcut(key)).toEqual(action);
  });

  it('leaves keys typed in a terminal alone', () => {
    const inTerminal = { closest: (sel: string) => (sel.includes('.xterm') ? {} : null) };
    const elsewhere = { closest: () => null };
    expect(isInsideTerminal(inTerminal as unknown as EventTarget)).toBe(true);
    expect(isInsideTerminal(elsewhere as unknown as EventTarget)).toBe(false);
    expect(isInsideTerminal(null)).toBe(false);
  });
});
