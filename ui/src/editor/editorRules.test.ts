import { describe, expect, it, vi } from 'vitest';

import { safeStore } from '../common/storage';
import {
  editorFolder,
  fileIconKind,
  folderName,
  newTab,
  resolveOpenPath,
  restoreTabs,
  rowIndent,
  sortEntries,
  storeTabs,
  tabLabel,
  withoutTab,
  withTab,
} from './editorRules';

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    store: safeStore({
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
    }),
  };
}

describe('tab labels', () => {
  it.each([
    ['/home/ana/app/src/main.ts', 'main.ts'],
    ['C:\\Users\\ana\\app\\index.html', 'index.html'],
    ['C:\\Users\\ana/app\\x.ts', 'app\\x.ts'],
    ['README.md', 'README.md'],
    ['/home/ana/app/', 'arquivo'],
    ['', 'arquivo'],
  ])('%j is labelled %j', (path, label) => {
    expect(tabLabel(path)).toBe(label);
  });
});

describe('opening a file chosen elsewhere', () => {
  it.each([
    ['/abs/file.ts', '/home/p', '/abs/file.ts'],
    ['D:\\proj\\file.ts', '/home/p', 'D:\\proj\\file.ts'],
    ['src/a.ts', '/home/p', '/home/p/src/a.ts'],
    ['src/a.ts', '/home/p/', '/home/p/src/a.ts'],
    ['src\\a.ts', 'C:\\proj\\', 'C:\\proj/src\\a.ts'],
    ['src/a.ts', '.', 'src/a.ts'],
  ])('%j in %j opens %j', (path, folder, expected) => {
    expect(resolveOpenPath(path, folder)).toBe(expected);
  });

  it('treats no project as the folder "."', () => {
    expect(editorFolder('')).toBe('.');
    expect(editorFolder('/p')).toBe('/p');
  });
});

describe('explorer', () => {
  it('lists directories first, then names in locale order', () => {
    const entries = [
      { name: 'zeta.ts', is_dir: false },
      { name: 'src', is_dir: true },
      { name: 'Beta.md', is_dir: false },
      { name: 'alpha.ts', is_dir: false },
      { name: 'assets', is_dir: true },
      { name: 'file10.txt', is_dir: false },
      { name: 'file9.txt', is_dir: false },
      { name: 'Ésse.txt', is_dir: false },
    ];
    expect(sortEntries(entries).map((e) => e.name)).toEqual(['assets', 'src', 'alpha.ts', 'Beta.md', 'Ésse.txt', 'file9.txt', 'file10.txt', 'zeta.ts']);
  });

  it.each([
    [0, true, 8],
    [0, false, 22],
    [2, true, 32],
    [3, false, 58],
  ])('indents depth %i (directory %s) by %i px', (depth, dir, px) => {
    expect(rowIndent(depth, dir)).toBe(px);
  });

  it.each([
    ['App.tsx', 'code'],
    ['lib.RS', 'code'],
    ['index.js', 'code'],
    ['package.json', 'data'],
    ['style.css', 'data'],
    ['page.astro', 'data'],
    ['index.html', 'data'],
    ['NOTES.md', 'text'],
    ['todo.txt', 'text'],
    ['Makefile', 'file'],
    ['photo.png', 'file'],
  ])('%s has the %s icon', (name, kind) => {
    expect(fileIconKind(name)).toBe(kind);
  });

  it('names the folder by its last segment', () => {
    expect(folderName('/home/ana/app/')).toBe('app');
    expect(folderName('C:\\proj\\site')).toBe('site');
  });
});

describe('tabs', () => {
  it('keeps a single tab for a file opened twice', () => {
    const once = withTab([], '/p/a.ts');
    const twice = withTab(once, '/p/a.ts');
    expect(twice.map((t) => t.path)).toEqual(['/p/a.ts']);
    expect(twice[0]).toMatchObject({ label: 'a.ts', isLoading: true, dirty: false });
  });

  it('makes the last remaining tab active when the active one closes', () => {
    const tabs = ['/a', '/b', '/c'].map((p) => newTab(p));
    expect(withoutTab(tabs, '/b', '/b').active).toBe('/c');
    expect(withoutTab(tabs, '/c', '/c').active).toBe('/b');
    expect(withoutTab(tabs, '/a', '/c')).toMatchObject({ active: '/c' });
    expect(withoutTab([newTab('/a')], '/a', '/a')).toEqual({ tabs: [], active: null });
  });

  it('stores and restores the tabs of each folder on its own', () => {
    const { store, data } = memoryStore();
    storeTabs(store, '/p', [newTab('/p/a.ts'), newTab('/p/b.md')], '/p/b.md');
    storeTabs(store, '.', [newTab('x.txt')], 'x.txt');
    expect(JSON.parse(data.get('tavrino_editor_open_tabs_/p')!)).toEqual([
      { path: '/p/a.ts', label: 'a.ts' },
      { path: '/p/b.md', label: 'b.md' },
    ]);
    expect(data.get('tavrino_editor_active_tab_/p')).toBe('/p/b.md');
    expect(data.get('tavrino_editor_active_tab_.')).toBe('x.txt');
    const restored = restoreTabs(store, '/p');
    expect(restored.active).toBe('/p/b.md');
    expect(restored.tabs.every((t) => t.isLoading && !t.dirty)).toBe(true);
    expect(restoreTabs(store, '/q')).toEqual({ tabs: [], active: null });
  });

  it.each([
    ['not json', 'garbled text'],
    ['not a list', '{"path":"/p/a.ts"}'],
  ])('restores no tabs from a stored value that is %s', (_what, text) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = memoryStore({ 'tavrino_editor_open_tabs_/p': text });
    expect(restoreTabs(store, '/p')).toEqual({ tabs: [], active: null });
    errors.mockRestore();
  });

  it('skips broken entries, falls back to the first tab, and labels unlabelled ones', () => {
    const { store } = memoryStore({
      'tavrino_editor_open_tabs_/p': JSON.stringify([{ path: '/p/a.ts' }, 7, { label: 'x' }, { path: '/p/a.ts', label: 'dup' }, { path: '/p/b', label: 'B' }]),
      'tavrino_editor_active_tab_/p': '/p/gone.ts',
    });
    const restored = restoreTabs(store, '/p');
    expect(restored.tabs.map((t) => [t.path, t.label])).toEqual([
      ['/p/a.ts', 'a.ts'],
      ['/p/b', 'B'],
    ]);
    expect(restored.active).toBe('/p/a.ts');
  });
});
