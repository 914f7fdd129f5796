import { describe, expect, it } from 'vitest';

import type { DirEntry } from '../bridge/records';
import { baseName, joinPath, listedFolder, parentOf, visibleEntries } from './paths';

function entry(path: string, isDir: boolean): DirEntry {
  return { name: baseName(path), path, is_dir: isDir, children: null };
}

describe('parentOf', () => {
  it.each([
    ['/home/ana/src', '/home/ana'],
    ['/home/ana/src/', '/home/ana'],
    ['/home', '/'],
    ['/', null],
    ['~', null],
    ['~/src', '~'],
    ['C:\\Users\\ana', 'C:\\Users'],
    ['C:\\Users', 'C:\\'],
    ['C:\\', null],
    ['  /srv/app  ', '/srv'],
  ])('%j -> %j', (path, parent) => {
    expect(parentOf(path)).toBe(parent);
  });
});

describe('joinPath and baseName', () => {
  it.each([
    ['/home/ana', 'src', '/home/ana/src'],
    ['/', 'srv', '/srv'],
    ['C:\\Users', 'ana', 'C:\\Users\\ana'],
  ])('%j + %j', (folder, name, joined) => {
    expect(joinPath(folder, name)).toBe(joined);
    expect(baseName(joined)).toBe(name);
  });
});

describe('listing', () => {
  const entries = [
    entry('/w/zeta', true),
    entry('/w/.git-hooks', true),
    entry('/w/readme.md', false),
    entry('/w/Alpha', true),
    entry('/w/item10', true),
    entry('/w/item9', true),
  ];

  it('reads the listed folder off the entries', () => {
    expect(listedFolder(entries)).toBe('/w');
    expect(listedFolder([])).toBeNull();
  });

  it('lists folders in natural order and hides dot names unless asked', () => {
    expect(visibleEntries(entries, { files: false, hidden: false }).map((e) => e.name)).toEqual([
      'Alpha',
      'item9',
      'item10',
      'zeta',
    ]);
    expect(visibleEntries(entries, { files: true, hidden: true }).map((e) => e.name)).toEqual([
      '.git-hooks',
      'Alpha',
      'item9',
      'item10',
      'zeta',
      'readme.md',
    ]);
  });
});
