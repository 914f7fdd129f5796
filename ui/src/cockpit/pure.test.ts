// The cockpit's small rules: dropped paths, the grid, the preview address, pane ids, the
// stored extra panes and preferences, and the usage chip.
import { describe, expect, it } from 'vitest';

import { appendToBriefing, quoteForTerminal, terminalDropText } from './dropPaths';
import { extraPanesKey, loadExtraPanes, newExtraPane, parseExtraPanes, saveExtraPanes, type ExtraPane } from './extraPanes';
import { formatUsage } from './format';
import { canAddExtraPane, gridLayout, planGrid, squadFits } from './gridLayout';
import { newPaneId } from './paneId';
import {
  loadShowPreview,
  loadSkipConfirmClose,
  loadViewMode,
  parseShowPreview,
  parseSkipConfirm,
  parseViewMode,
  saveShowPreview,
  saveSkipConfirmClose,
  saveViewMode,
  skipConfirmCloseKey,
} from './prefs';
import { previewPort, previewUrl } from './preview';
import { safeStore, type StorageLike } from '../common/storage';

describe('dropped paths typed into a terminal', () => {
  it.each([
    ['/home/ana/app.ts', '/home/ana/app.ts'],
    ['/home/ana/Meus Projetos/app.ts', '"/home/ana/Meus Projetos/app.ts"'],
    ['/tmp/tab\there', '"/tmp/tab\there"'],
    ['C:\\Users\\ana\\app.ts', '"C:\\Users\\ana\\app.ts"'],
    ...['"', "'", '$', '(', ')', '&', ';', '*', '?', '~', '<', '>', '|'].map(
      (ch): [string, string] => [`/tmp/a${ch}b`, `"/tmp/a${ch}b"`],
    ),
    ['/tmp/plain-name_1.2+x@y', '/tmp/plain-name_1.2+x@y'],
  ])('%j is typed as %j', (path, typed) => {
    expect(quoteForTerminal(path)).toBe(typed);
  });

  it('joins the paths by spaces and ends with one space', () => {
    expect(terminalDropText(['/a b/c.txt', '/d.txt'])).toBe('"/a b/c.txt" /d.txt ');
  });
});

describe('dropped paths appended to the briefing', () => {
  it.each([
    ['', ['/a.txt'], '/a.txt'],
    ['Corrija', ['/a b.txt', '/c$d.txt'], 'Corrija "/a b.txt" /c$d.txt'],
    ['texto', [], 'texto'],
  ])('%j plus %j', (briefing, paths, expected) => {
    expect(appendToBriefing(briefing, paths)).toBe(expected);
  });
});

describe('grid by pane count', () => {
  it.each([
    [1, 1, 1],
    [2, 2, 1],
    [3, 2, 2],
    [4, 2, 2],
    [5, 3, 2],
    [6, 3, 2],
    [7, 3, 3],
    [8, 3, 3],
    [9, 3, 3],
  ])('%i panes: %i columns, %i rows', (n, columns, rows) => {
    expect(gridLayout(n, false)).toEqual({ columns, rows });
    expect(gridLayout(n, true)).toEqual({ columns: 1, rows: 1 });
  });

  const agents = (n: number) => Array.from({ length: n }, (_, i) => `agent-${i}`);
  it.each([
    // agents, extra panes, shown agents, hidden, panes
    [0, 0, 0, 0, 1],
    [8, 0, 8, 0, 9],
    [7, 2, 6, 1, 9],
    [3, 8, 0, 3, 9],
    [2, 1, 2, 0, 4],
  ])('%i agents and %i extra panes show %i agents, hide %i, %i panes', (a, extra, shown, hidden, panes) => {
    const plan = planGrid(agents(a), extra);
    expect(plan.shownAgents).toEqual(agents(a).slice(0, shown));
    expect(plan.hiddenAgents).toBe(hidden);
    expect(plan.paneCount).toBe(panes);
  });

  it.each([
    [8, 0, false],
    [7, 0, true],
    [6, 2, false],
    [0, 7, true],
  ])('%i agents and %i extra panes: "+ Pane" allowed %s', (a, extra, allowed) => {
    expect(canAddExtraPane(a, extra)).toBe(allowed);
  });

  it.each([
    [4, 5, false],
    [4, 4, true],
    [8, 0, true],
  ])('a squad of %i beside %i extra panes fits: %s', (members, extra, fits) => {
    expect(squadFits(members, extra)).toBe(fits);
  });
});

describe('embedded preview address', () => {
  it.each([
    ['3000', '3000'],
    [' 8080 ', '8080'],
    ['1', '1'],
    ['65535', '65535'],
    ['0', '5173'],
    ['65536', '5173'],
    ['080', '5173'],
    ['80.0', '5173'],
    ['1e3', '5173'],
    ['-1', '5173'],
    ['abc', '5173'],
    ['', '5173'],
  ])('port %j is %j', (input, port) => {
    expect(previewPort(input)).toBe(port);
  });

  it.each([
    ['5173', '/', 'http://localhost:5173/'],
    ['3000', 'rota', 'http://localhost:3000/rota'],
    ['3000', '', 'http://localhost:3000/'],
    ['3000', '/app?x=1#y', 'http://localhost:3000/app?x=1#y'],
    ['99999', '/a', 'http://localhost:5173/a'],
    ['3000', '@evil.example/', 'http://localhost:3000/@evil.example/'],
  ])('port %j and path %j give %j', (port, path, url) => {
    const address = previewUrl(port, path);
    expect(address).toBe(url);
    expect(new URL(address).hostname).toBe('localhost');
  });
});

describe('pane ids', () => {
  it('uses the platform UUID when there is one', () => {
    expect(newPaneId({ randomUUID: () => 'uuid-1', now: () => 5, random: () => 0.5 })).toBe('uuid-1');
  });

  it.each([
    [0, 'pty-1700000000000-000000'],
    [0.999999, 'pty-1700000000000-zzzzzz'],
    [10 / 36, 'pty-1700000000000-aaaaaa'],
  ])('without one: time and six base-36 characters (random %f)', (r, id) => {
    expect(newPaneId({ now: () => 1700000000000, random: () => r })).toBe(id);
  });

  it('falls back when the UUID generator refuses', () => {
    const id = newPaneId({
      randomUUID: () => {
        throw new Error('insecure context');
      },
      now: () => 42,
      random: Math.random,
    });
    expect(id).toMatch(/^pty-42-[0-9a-z]{6}$/);
  });

  it('the real one is a UUID', () => {
    expect(newPaneId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

// A browser storage in memory, which can be told to fail.
class MemoryStorage implements StorageLike {
  readonly data = new Map<string, string>();
  failing = false;
  getItem(key: string) {
    if (this.failing) throw new Error('SecurityError');
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failing) throw new Error('QuotaExceededError');
    this.data.set(key, value);
  }
  removeItem(key: string) {
    if (this.failing) throw new Error('SecurityError');
    this.data.delete(key);
  }
}

describe('the storage wrapper', () => {
  it('reads and writes through', () => {
    const memory = new MemoryStorage();
    const store = safeStore(memory);
    store.write('k', 'v');
    expect(store.read('k')).toBe('v');
    store.remove('k');
    expect(store.read('k')).toBeNull();
  });

  it('never throws: a failed read is missing, a failed write is ignored', () => {
    const memory = new MemoryStorage();
    memory.data.set('k', 'v');
    memory.failing = true;
    const store = safeStore(memory);
    expect(store.read('k')).toBeNull();
    expect(() => store.write('k', 'w')).not.toThrow();
    expect(() => store.remove('k')).not.toThrow();
  });

  it('works without any storage', () => {
    const store = safeStore(() => {
      throw new Error('access denied');
    });
    expect(store.read('k')).toBeNull();
    expect(() => store.write('k', 'v')).not.toThrow();
  });
});

describe('extra panes kept per folder', () => {
  it.each([
    ['/home/ana/loja', 'ade_extra_panes_/home/ana/loja'],
    ['', 'ade_extra_panes'],
  ])('folder %j is kept under %j', (folder, key) => {
    expect(extraPanesKey(folder)).toBe(key);
  });

  const fresh = (id: string, name: string): ExtraPane => ({
    id,
    name,
    exited: false,
    restartKey: 0,
    paused: false,
    agentId: '',
  });

  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['not a list', '{"id":"extra-1","name":"pane-1"}', []],
    ['entries come back fresh', '[{"id":"extra-1","name":"pane-1","exited":true,"restartKey":4}]', [fresh('extra-1', 'pane-1')]],
    [
      'malformed entries are dropped',
      '[null, 3, {"id":1,"name":"x"}, {"id":"extra-2"}, {"id":"","name":"e"}, {"id":"extra-3","name":"pane-2"}]',
      [fresh('extra-3', 'pane-2')],
    ],
    ['a repeated id counts once', '[{"id":"a","name":"p1"},{"id":"a","name":"p2"}]', [fresh('a', 'p1')]],
    [
      'no more than the cockpit has room for',
      JSON.stringify(Array.from({ length: 12 }, (_, i) => ({ id: `e${i}`, name: `pane-${i + 1}` }))),
      Array.from({ length: 8 }, (_, i) => fresh(`e${i}`, `pane-${i + 1}`)),
    ],
  ])('%s', (_name, stored, expected) => {
    expect(parseExtraPanes(stored)).toEqual(expected);
  });

  it('stores ids and names only, and reads them back', () => {
    const memory = new MemoryStorage();
    const store = safeStore(memory);
    const panes = [{ ...fresh('extra-10', 'pane-1'), exited: true, paused: true, agentId: 'x', restartKey: 3 }];
    saveExtraPanes(store, '/p', panes);
    expect(memory.data.get('ade_extra_panes_/p')).toBe('[{"id":"extra-10","name":"pane-1"}]');
    expect(loadExtraPanes(store, '/p')).toEqual([fresh('extra-10', 'pane-1')]);
    expect(loadExtraPanes(store, '/other')).toEqual([]);
  });

  it('names a new pane after the list length and ids it by time, never twice', () => {
    const first = newExtraPane([], 1000);
    expect(first).toEqual(fresh('extra-1000', 'pane-1'));
    const second = newExtraPane([first], 1000);
    expect(second).toEqual(fresh('extra-1001', 'pane-2'));
  });
});

describe('preferences', () => {
  it.each([
    ['raw', 'raw'],
    ['friendly', 'friendly'],
    ['RAW', 'friendly'],
    ['', 'friendly'],
    [null, 'friendly'],
  ])('view mode %j is %j', (stored, mode) => {
    expect(parseViewMode(stored)).toBe(mode);
  });

  it.each([
    ['false', false],
    ['true', true],
    [null, true],
    ['no', true],
  ])('show preview %j is %s', (stored, shown) => {
    expect(parseShowPreview(stored)).toBe(shown);
  });

  it.each([
    ['true', true],
    ['TRUE', false],
    [null, false],
  ])('skip confirmation %j is %s', (stored, skip) => {
    expect(parseSkipConfirm(stored)).toBe(skip);
  });

  it('keeps each under its key', () => {
    const memory = new MemoryStorage();
    const store = safeStore(memory);
    saveViewMode(store, 'raw');
    saveShowPreview(store, false);
    saveSkipConfirmClose(store, '/p');
    expect(Object.fromEntries(memory.data)).toEqual({
      ade_agent_view_mode: 'raw',
      ade_cockpit_show_preview: 'false',
      'ade_skip_confirm_close_agent_/p': 'true',
    });
    expect([loadViewMode(store), loadShowPreview(store), loadSkipConfirmClose(store, '/p'), loadSkipConfirmClose(store, '')]).toEqual([
      'raw',
      false,
      true,
      false,
    ]);
    expect(skipConfirmCloseKey('')).toBe('ade_skip_confirm_close_agent');
  });
});

describe('usage chip', () => {
  it.each([
    [0, 0, null],
    [999, 0, '999 tokens'],
    [1000, 0, '1.0k tokens'],
    [12345, 0.0456, '12.3k tokens · $0.046'],
    [10, -1, '10 tokens'],
  ])('%i tokens, $%f', (tokens, cost, text) => {
    expect(formatUsage(tokens, cost)).toBe(text);
  });
});
