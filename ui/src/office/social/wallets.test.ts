import { describe, expect, it } from 'vitest';

import type { WalletEntry } from '../characters/types';
import {
  LEDGER_LINES,
  MAX_PAID,
  MAX_WALLETS,
  WALLET_EXPIRY_MS,
  WALLETS_KEY,
  WalletStore,
  type WalletStorage,
} from './wallets';

const T0 = 1_800_000_000_000;

/** An in-memory storage that records writes and can be told to fail. */
function memory(initial: string | null = null) {
  let value = initial;
  const state = { writes: 0, fail: false };
  const storage: WalletStorage = {
    read: () => value,
    write: (key, v) => {
      expect(key).toBe(WALLETS_KEY);
      if (state.fail) throw new Error('quota');
      state.writes++;
      value = v;
    },
  };
  const stored = () => (value === null ? undefined : (JSON.parse(value) as { v: number; wallets: Record<string, WalletEntry> }));
  return { storage, state, stored };
}

const stored = (wallets: Record<string, unknown>) => JSON.stringify({ v: 1, wallets });

describe('WalletStore load', () => {
  it('drops entries without finite coins, floors at 0 and defaults the other fields', () => {
    const { storage } = memory(
      stored({
        good: { name: 'Ana', coins: 42.7, earned: 15, wins: 2, losses: 1, vs: { bob: { wins: 2, losses: 1 } }, paid: ['x', 3], ledger: [{ at: 1, delta: 15, icon: '📦', text: 'Entregou: a' }, { at: 'no' }], createdAt: 5, seenAt: T0 },
        negative: { coins: -8 },
        nan: { coins: 'lots', name: 'Zed' },
        infinite: { coins: null },
        notObject: 7,
      }),
    );
    const w = new WalletStore(storage, T0);
    expect(w.size).toBe(2);
    expect(w.entry('good')).toMatchObject({ name: 'Ana', coins: 42, earned: 15, wins: 2, losses: 1, paid: ['x'], createdAt: 5, seenAt: T0 });
    expect(w.entry('good')!.vs.bob).toEqual({ wins: 2, losses: 1 });
    expect(w.entry('good')!.ledger).toEqual([{ at: 1, delta: 15, icon: '📦', text: 'Entregou: a' }]);
    expect(w.entry('negative')).toMatchObject({ name: '', coins: 0, earned: 0, wins: 0, losses: 0, paid: [], ledger: [], createdAt: T0, seenAt: T0 });
  });

  it.each([
    ['nothing stored', null],
    ['not JSON', '{oops'],
    ['another version', JSON.stringify({ v: 2, wallets: { a: { coins: 5 } } })],
    ['wallets not an object', JSON.stringify({ v: 1, wallets: [] })],
    ['a bare array', '[1,2]'],
  ])('starts empty with %s', (_, text) => {
    expect(new WalletStore(memory(text).storage, T0).size).toBe(0);
  });

  it('starts empty when reading throws', () => {
    const storage: WalletStorage = { read: () => { throw new Error('denied'); }, write: () => {} };
    expect(new WalletStore(storage, T0).size).toBe(0);
  });

  it('treats "__proto__" as an ordinary id', () => {
    const w = new WalletStore(memory(`{"v":1,"wallets":{"__proto__":{"coins":3,"vs":{"__proto__":{"wins":1,"losses":0}}}}}`).storage, T0);
    expect(w.coins('__proto__')).toBe(3);
    expect(w.entry('__proto__')!.vs['__proto__']).toEqual({ wins: 1, losses: 0 });
    expect(({} as Record<string, unknown>).coins).toBeUndefined();
  });
});

describe('WalletStore credits', () => {
  it.each([
    ['main', 100],
    ['sub', 30],
  ] as const)('a %s arrives with %i coins and its ledger line, once', (kind, coins) => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', kind, T0);
    w.creditDelivery('a', 'tela', T0 + 1);
    w.arrive('a', 'Ana', kind, T0 + 2);
    expect(w.coins('a')).toBe(coins + 15);
    expect(w.entry('a')!.ledger.at(-1)).toEqual({ at: T0, delta: coins, icon: '🏢', text: 'Chegou ao escritório' });
  });

  it('a delivery adds 15 coins and earnings with its line', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.creditDelivery('a', 'Login page', T0 + 10);
    w.creditDelivery('a', '  ', T0 + 20);
    expect(w.entry('a')).toMatchObject({ coins: 60, earned: 30 });
    expect(w.entry('a')!.ledger.slice(0, 2)).toEqual([
      { at: T0 + 20, delta: 15, icon: '📦', text: 'Entregou: resultado' },
      { at: T0 + 10, delta: 15, icon: '📦', text: 'Entregou: Login page' },
    ]);
  });

  it('keeps the latest 12 ledger lines, newest first', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'main', T0);
    for (let i = 1; i <= 20; i++) w.creditDelivery('a', `t${i}`, T0 + i);
    const texts = w.entry('a')!.ledger.map((l) => l.text);
    expect(texts).toHaveLength(LEDGER_LINES);
    expect(texts[0]).toBe('Entregou: t20');
    expect(texts.at(-1)).toBe('Entregou: t9');
  });

  it('keeps at most 300 paid texts, dropping the oldest, and refuses a repeat', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'main', T0);
    for (let i = 0; i < MAX_PAID + 5; i++) expect(w.markPaid('a', `p${i}`)).toBe(true);
    expect(w.markPaid('a', `p${MAX_PAID + 4}`)).toBe(false);
    const paid = w.entry('a')!.paid;
    expect(paid).toHaveLength(MAX_PAID);
    expect(paid[0]).toBe('p5');
    expect(w.isPaid('a', 'p4')).toBe(false);
    expect(w.isPaid('a', 'p5')).toBe(true);
  });
});

describe('WalletStore transfer', () => {
  it.each([
    ['a stake within the payer\'s coins', 10, 10],
    ['more than the payer has', 500, 30],
    ['a fraction', 7.9, 7],
    ['a negative amount', -5, 0],
    ['not a number', Number.NaN, 0],
  ])('%s moves %s → %i and conserves coins', (_, amount, moved) => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.arrive('b', 'Bia', 'main', T0);
    expect(w.transfer('a', 'b', amount, '✊', { from: 'Perdeu no jokenpô para Bia', to: 'Ganhou no jokenpô de Ana' }, T0 + 1)).toBe(moved);
    expect(w.coins('a')).toBe(30 - moved);
    expect(w.coins('b')).toBe(100 + moved);
    if (moved > 0) {
      expect(w.entry('a')!.ledger[0]).toEqual({ at: T0 + 1, delta: -moved, icon: '✊', text: 'Perdeu no jokenpô para Bia' });
      expect(w.entry('b')!.ledger[0]).toEqual({ at: T0 + 1, delta: moved, icon: '✊', text: 'Ganhou no jokenpô de Ana' });
    } else {
      expect(w.entry('a')!.ledger).toHaveLength(1);
    }
  });

  it('moves nothing to itself or with a missing side, and a broke payer stays at 0', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.arrive('b', 'Bia', 'sub', T0);
    expect(w.transfer('a', 'a', 5, '✊', 'x', T0)).toBe(0);
    expect(w.transfer('a', 'ghost', 5, '✊', 'x', T0)).toBe(0);
    expect(w.transfer('a', 'b', 30, '✊', 'x', T0)).toBe(30);
    expect(w.transfer('a', 'b', 1, '✊', 'x', T0)).toBe(0);
    expect([w.coins('a'), w.coins('b'), w.coins('ghost')]).toEqual([0, 60, 0]);
  });

  it('records matches on both sides with the head-to-head record', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.arrive('b', 'Bia', 'sub', T0);
    w.recordMatch('a', 'b', T0);
    w.recordMatch('a', 'b', T0);
    w.recordMatch('b', 'a', T0);
    expect(w.entry('a')).toMatchObject({ wins: 2, losses: 1 });
    expect(w.entry('a')!.vs.b).toEqual({ wins: 2, losses: 1 });
    expect(w.entry('b')!.vs.a).toEqual({ wins: 1, losses: 2 });
  });
});

describe('WalletStore touch', () => {
  it.each([
    ['within a minute', 59_999, T0],
    ['after a minute', 60_000, T0 + 60_000],
  ])('refreshes the seen time %s', (_, dt, seenAt) => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.save(T0);
    w.touch('a', 'Ana', T0 + dt);
    expect(w.entry('a')!.seenAt).toBe(seenAt);
    expect(w.pending).toBe(seenAt !== T0);
  });

  it('renames at once', () => {
    const w = new WalletStore(memory().storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    w.save(T0);
    w.touch('a', 'Ana Clara', T0 + 1);
    expect(w.entry('a')!.name).toBe('Ana Clara');
    expect(w.pending).toBe(true);
  });
});

describe('WalletStore saving', () => {
  it('writes at most every 5 s and only after a change', () => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    const steps: Array<[string, number, ((now: number) => void) | null, number]> = [
      // [what happens, time, the change, writes so far]
      ['nothing changed', 0, null, 0],
      ['arrival', 0, (now) => w.arrive('a', 'Ana', 'sub', now), 1],
      ['a delivery 1 s later', 1_000, (now) => w.creditDelivery('a', 'x', now), 1],
      ['still within 5 s', 4_999, null, 1],
      ['5 s after the last write', 5_000, null, 2],
      ['nothing changed since', 20_000, null, 2],
      ['a delivery long after', 30_000, (now) => w.creditDelivery('a', 'y', now), 3],
    ];
    for (const [what, dt, change, writes] of steps) {
      change?.(T0 + dt);
      w.maybeSave(T0 + dt);
      expect(mem.state.writes, what).toBe(writes);
    }
    expect(mem.stored()!.wallets.a!.coins).toBe(60);
  });

  it('a failed write is dropped and retried at the next change', () => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    w.arrive('a', 'Ana', 'sub', T0);
    mem.state.fail = true;
    expect(w.maybeSave(T0)).toBe(false);
    mem.state.fail = false;
    expect(w.maybeSave(T0 + 10_000)).toBe(false);
    w.creditDelivery('a', 'x', T0 + 11_000);
    expect(w.maybeSave(T0 + 11_000)).toBe(true);
    expect(mem.stored()!.wallets.a).toMatchObject({ coins: 45, name: 'Ana' });
  });

  it('survives a reload', () => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    w.arrive('a', 'Ana', 'main', T0);
    w.arrive('b', 'Bia', 'sub', T0);
    w.transfer('b', 'a', 10, '🏓', 'x', T0);
    w.recordMatch('a', 'b', T0);
    w.markPaid('a', 'run-1');
    w.save(T0);
    const again = new WalletStore(mem.storage, T0 + 1);
    expect(again.entry('a')).toEqual(w.entry('a'));
    expect(again.entry('b')).toEqual(w.entry('b'));
  });

  it('drops wallets not seen for 3 days, and their head-to-head records', () => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    w.arrive('old', 'Velho', 'sub', T0);
    w.arrive('edge', 'Limite', 'sub', T0 + 1);
    w.arrive('new', 'Novo', 'sub', T0);
    w.recordMatch('new', 'old', T0);
    w.touch('new', 'Novo', T0 + WALLET_EXPIRY_MS);
    w.save(T0 + WALLET_EXPIRY_MS + 1);
    expect(Object.keys(mem.stored()!.wallets).sort()).toEqual(['edge', 'new']);
    expect(w.entry('old')).toBeUndefined();
    expect(w.entry('new')!.vs).toEqual({});
  });

  it('above 400 wallets drops the least recently seen', () => {
    const mem = memory();
    const w = new WalletStore(mem.storage, T0);
    // Seen in a shuffled order so that insertion order is not mistaken for age.
    const n = MAX_WALLETS + 3;
    for (let i = 0; i < n; i++) w.arrive(`c${i}`, `C${i}`, 'sub', T0 + ((i * 7) % n));
    w.save(T0 + n);
    const kept = Object.values(mem.stored()!.wallets).map((e) => e.seenAt - T0);
    expect(kept).toHaveLength(MAX_WALLETS);
    expect(Math.min(...kept)).toBe(3);
  });
});
