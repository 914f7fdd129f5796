import { describe, expect, it } from 'vitest';

import { bondBetween, personalityOf } from '../characters/personality';
import type { BondKind, Personality, Trait, TraitId } from '../characters/types';
import { activityText, joinNames, socialSummary, type SocialActivity, type SocialPerson, type SocialSummaryDeps } from './summary';
import { WalletStore } from './wallets';

describe('joinNames', () => {
  it.each([
    [[], ''],
    [['Ana'], 'Ana'],
    [['Ana', 'Bia'], 'Ana e Bia'],
    [['Ana', 'Bia', 'Caio'], 'Ana, Bia e Caio'],
    [['Ana', 'Bia', 'Caio', 'Davi'], 'Ana, Bia, Caio e Davi'],
  ])('%j → %s', (names, text) => {
    expect(joinNames(names)).toBe(text);
  });
});

describe('activityText', () => {
  const act = (a: Partial<SocialActivity> & Pick<SocialActivity, 'kind'>): SocialActivity => ({ phase: 'run', others: [], stake: 0, ...a });
  it.each<[string, SocialActivity, string]>([
    ['a match with a stake', act({ kind: 'pingpong', others: ['Bia'], stake: 10 }), '🏓 Jogando pingue-pongue com Bia · valendo 🪙10'],
    ['a match for honour', act({ kind: 'rps', others: ['Bia', 'Caio'] }), '✊ Jokenpô com Bia e Caio'],
    ['on the way', act({ kind: 'kitchen', phase: 'gather', others: ['Bia', 'Caio', 'Davi'] }), '☕ Papo na copa com Bia, Caio e Davi (a caminho)'],
    ['a stake on the way', act({ kind: 'arcade', phase: 'gather', others: ['Bia'], stake: 5 }), '👾 Duelo no fliperama com Bia · valendo 🪙5 (a caminho)'],
    ['a stake outside a match is not shown', act({ kind: 'talk', others: ['Bia'], stake: 5 }), '💬 Conversando com Bia'],
    ['the TV', act({ kind: 'tv', programme: 'novela', others: ['Bia', 'Caio'] }), '📺 Vendo novela na TV com Bia e Caio'],
    ['the TV on the way', act({ kind: 'tv', phase: 'gather', programme: 'futebol', others: ['Bia'] }), '📺 Vendo futebol na TV com Bia (a caminho)'],
    ['alone at the mirror', act({ kind: 'mirror' }), '💄 Se arrumando no espelho'],
  ])('%s', (_, a, text) => {
    expect(activityText(a)).toBe(text);
  });
});

describe('socialSummary', () => {
  const TRAITS: Partial<Record<TraitId, Trait>> = {
    apostas: { id: 'apostas', emoji: '🎲', label: 'Apostador', description: 'Aposta em tudo' },
    cafeina: { id: 'cafeina', emoji: '☕', label: 'Cafeinado', description: 'Vive na copa' },
  };
  const people: SocialPerson[] = [
    { id: 'me', name: 'Ana', seed: 1 },
    { id: 'r1', name: 'Zeca', seed: 2 },
    { id: 'f1', name: 'Téo', seed: 3 },
    { id: 'n1', name: 'Nina', seed: 4 },
    { id: 'f2', name: 'Álvaro', seed: 5 },
    { id: 'r2', name: 'Bruna', seed: 6 },
  ];
  const bonds: Record<number, BondKind> = { 2: 'rivalidade', 3: 'amizade', 5: 'amizade', 6: 'rivalidade' };

  function deps(wallets: WalletStore, extra: Partial<SocialSummaryDeps> = {}): SocialSummaryDeps {
    return {
      people,
      wallet: (id) => wallets.entry(id),
      personalityOf: (): Personality => ({ traits: ['apostas', 'leitura', 'cafeina'], sociability: 0.5, skill: 0.5, catchphrase: 'Bora!' }),
      trait: (id) => TRAITS[id],
      bondBetween: (a, b) => (a === 1 ? bonds[b] : a === b ? undefined : null),
      ...extra,
    };
  }

  const store = () => new WalletStore({ read: () => null, write: () => {} }, 0);

  it('lists friends first, then rivals, each by name, with the head-to-head record', () => {
    const w = store();
    for (const p of people) w.arrive(p.id, p.name, 'sub', 0);
    w.recordMatch('me', 'r1', 1);
    w.recordMatch('me', 'r1', 2);
    w.recordMatch('r1', 'me', 3);
    w.transfer('r1', 'me', 10, '🏓', 'x', 4);
    const s = socialSummary('me', deps(w))!;
    expect(s.bonds.map((b) => [b.name, b.kind])).toEqual([
      ['Álvaro', 'amizade'],
      ['Téo', 'amizade'],
      ['Bruna', 'rivalidade'],
      ['Zeca', 'rivalidade'],
    ]);
    expect(s.bonds[3]).toMatchObject({ id: 'r1', wins: 2, losses: 1 });
    expect(s).toMatchObject({ name: 'Ana', catchphrase: 'Bora!', coins: 40, earned: 0, wins: 2, losses: 1, doing: null });
    expect(s.traits.map((t) => t.label)).toEqual(['Apostador', 'Cafeinado']);
    expect(s.ledger.map((l) => l.delta)).toEqual([10, 30]);
  });

  it('describes the gathering, and is null for someone not in the office', () => {
    const w = store();
    const d = deps(w, { activity: (id) => (id === 'me' ? { kind: 'rps', phase: 'run', others: ['Zeca'], stake: 20 } : null) });
    expect(socialSummary('me', d)).toMatchObject({ doing: '✊ Jokenpô com Zeca · valendo 🪙20', coins: 0, ledger: [] });
    expect(socialSummary('f1', d)!.doing).toBeNull();
    expect(socialSummary('gone', d)).toBeNull();
  });

  it('uses the personality tables of the characters by default', () => {
    const crowd: SocialPerson[] = Array.from({ length: 30 }, (_, i) => ({ id: `p${i}`, name: `P${i}`, seed: 1000 + i * 7919 }));
    const s = socialSummary('p0', { people: crowd, wallet: () => undefined })!;
    const me = personalityOf(crowd[0]!.seed);
    expect(s.traits.map((t) => t.id)).toEqual(me.traits);
    expect(s.catchphrase).toBe(me.catchphrase);
    const expected = crowd.slice(1).filter((p) => bondBetween(crowd[0]!.seed, p.seed) !== null);
    expect(s.bonds.map((b) => b.id).sort()).toEqual(expected.map((p) => p.id).sort());
    expect(s.bonds.length).toBeGreaterThan(0);
  });
});
