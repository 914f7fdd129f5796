import { describe, expect, it } from 'vitest';

import { BUILTIN_SQUADS } from '../squads/templates';
import {
  KEYS,
  parseActiveTab,
  parseCostLimit,
  parseEffort,
  parseModel,
  parseStoredAgents,
  readAgents,
  readPreferences,
  restoreSavedAgents,
} from './preferences';
import { createSafeStorage, folderKey as perFolderKey, type StorageBackend } from '../common/storage';

function memory(entries: Record<string, string> = {}): StorageBackend & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

describe('stored preference values', () => {
  it.each([
    ['editor', 'editor'],
    ['config', 'config'],
    ['settings', 'cockpit'],
    ['', 'cockpit'],
    ['Editor', 'cockpit'],
    [null, 'cockpit'],
  ])('active tab %j opens %s', (raw, tab) => {
    expect(parseActiveTab(raw)).toBe(tab);
  });

  it.each([
    ['2.5', 2.5],
    ['1', 1],
    ['0.25usd', 0.25],
    ['0', 10],
    ['-3', 10],
    ['abc', 10],
    ['Infinity', 10],
    ['', 10],
    [null, 10],
  ])('cost limit %j gives %d', (raw, limit) => {
    expect(parseCostLimit(raw)).toBe(limit);
  });

  it.each([
    [null, 'default'],
    ['Combo-modelos', 'default'],
    ['sonnet', 'sonnet'],
    ['default', 'default'],
  ])('model %j gives %s', (raw, model) => {
    expect(parseModel(raw)).toBe(model);
  });

  it.each([
    ['max', 'max'],
    ['xhigh', 'xhigh'],
    ['extreme', 'high'],
    [null, 'high'],
  ])('effort %j gives %s', (raw, effort) => {
    expect(parseEffort(raw)).toBe(effort);
  });

  it('reads a whole profile, with the flags that need exactly "true" and the one that needs "false"', () => {
    const prefs = readPreferences(
      createSafeStorage(() =>
        memory({
          [KEYS.folder]: '/work/app',
          [KEYS.model]: 'Combo-modelos',
          [KEYS.costLimit]: 'abc',
          [KEYS.costLimitEnabled]: 'False',
          [KEYS.activeTab]: 'settings',
          [KEYS.notificationsEnabled]: 'true',
          [KEYS.sidebarCollapsed]: 'TRUE',
          [KEYS.cavemanMode]: '1',
        }),
      ),
    );
    expect(prefs).toMatchObject({
      folder: '/work/app',
      model: 'default',
      costLimit: 10,
      costLimitEnabled: true,
      activeTab: 'cockpit',
      selectedEffort: 'high',
      notificationsEnabled: true,
      isSidebarCollapsed: false,
      cavemanMode: false,
      interactiveQualityGate: false,
      squad: 'Caçador de Bugs',
    });
    expect(Object.keys(prefs.squads)).toEqual(BUILTIN_SQUADS.map((s) => s.name));
  });

  it('turns the cost limit off only for the exact text "false"', () => {
    const off = readPreferences(createSafeStorage(() => memory({ [KEYS.costLimitEnabled]: 'false' })));
    expect(off.costLimitEnabled).toBe(false);
  });
});

describe('a storage that fails', () => {
  const broken: StorageBackend = {
    getItem: () => {
      throw new Error('SecurityError');
    },
    setItem: () => {
      throw new Error('QuotaExceededError');
    },
    removeItem: () => {
      throw new Error('SecurityError');
    },
  };

  it('reads as empty and ignores writes, whether the store or the access to it fails', () => {
    for (const backend of [
      () => broken,
      () => {
        throw new Error('access denied');
      },
      () => null,
    ]) {
      const store = createSafeStorage(backend);
      expect(store.read('ade_folder')).toBeNull();
      expect(store.readJson('ade_squads')).toBeUndefined();
      expect(() => store.write('ade_folder', '/x')).not.toThrow();
      expect(() => store.remove('ade_folder')).not.toThrow();
      expect(readPreferences(store).costLimit).toBe(10);
    }
  });

  it('gives undefined for malformed JSON', () => {
    expect(createSafeStorage(() => memory({ k: '{oops' })).readJson('k')).toBeUndefined();
  });
});

describe('stored agents', () => {
  it('keys the list by folder, verbatim, and uses the bare key without one', () => {
    expect(perFolderKey(KEYS.activeAgents, '/home/ana/my app')).toBe('ade_active_agents_/home/ana/my app');
    expect(perFolderKey(KEYS.activeAgents, '')).toBe('ade_active_agents');
  });

  it('shows no agent as working after a reload', () => {
    const store = createSafeStorage(() =>
      memory({
        'ade_active_agents_/p': JSON.stringify([
          { id: 'a', role: 'QA', folder: '/p', status: 'working' },
          { id: 'b', role: 'Dev', folder: '/p', status: 'done' },
          { id: 'c', role: 'Ops', folder: '/p', status: 'failed' },
          { id: 'd', role: 'Old', folder: '/p', status: 'interrupted' },
          { role: 'no id' },
          'junk',
        ]),
      }),
    );
    expect(readAgents(store, '/p')).toEqual([
      { id: 'a', role: 'QA', folder: '/p', status: 'failed' },
      { id: 'b', role: 'Dev', folder: '/p', status: 'done' },
      { id: 'c', role: 'Ops', folder: '/p', status: 'failed' },
      { id: 'd', role: 'Old', folder: '/p', status: 'failed' },
    ]);
    expect(readAgents(store, '/other')).toEqual([]);
  });

  it.each([[undefined], [null], [{ id: 'a' }], ['[]'], [42]])('a stored value of %j gives no agents', (stored) => {
    expect(parseStoredAgents(stored)).toEqual([]);
  });

  it("restores the back end's agents of this folder, none of them still working", () => {
    const records = [
      { id: '1', role: 'A', folder: '/p', status: 'working' },
      { id: '2', role: 'B', folder: '/q', status: 'done' },
      { id: '3', role: 'C', folder: '', status: 'interrupted' },
      { id: '4', role: 'D', folder: '/p', status: 'done' },
    ];
    expect(restoreSavedAgents(records, '/p').map((a) => [a.id, a.status])).toEqual([
      ['1', 'failed'],
      ['3', 'failed'],
      ['4', 'done'],
    ]);
    expect(restoreSavedAgents(records, '').map((a) => a.id)).toEqual(['1', '2', '3', '4']);
  });
});
