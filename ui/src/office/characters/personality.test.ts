import { describe, expect, it } from 'vitest';

import { fnv1a } from '../engine/random';
import {
  bondBetween, bondRoll, compatible, generatePersonality, INCOMPATIBLE, personalityCacheSize, personalityOf, TRAITS,
} from './personality';

describe('personality', () => {
  it('never pairs incompatible traits and gives two traits to about 55 % of seeds', () => {
    let two = 0;
    for (let seed = 0; seed < 10000; seed++) {
      const p = generatePersonality(fnv1a(`agent-${seed}`));
      expect(new Set(p.traits).size).toBe(p.traits.length);
      expect([2, 3]).toContain(p.traits.length);
      for (const [a, b] of INCOMPATIBLE) expect(p.traits.includes(a) && p.traits.includes(b), `${seed}: ${p.traits}`).toBe(false);
      if (p.traits.length === 2) two++;
      expect(p.sociability).toBeGreaterThanOrEqual(0.05);
      expect(p.sociability).toBeLessThanOrEqual(0.95);
      expect(p.skill).toBeGreaterThanOrEqual(0.05);
      expect(p.skill).toBeLessThanOrEqual(0.95);
    }
    expect(two / 10000).toBeGreaterThan(0.53);
    expect(two / 10000).toBeLessThan(0.57);
  });

  it('keeps the traits table whole', () => {
    expect(TRAITS.map((t) => t.emoji).join('')).toBe('🏆🎲🎮📺🗣️💄☕😂🏓🙈💰😴🧘📚');
    expect(TRAITS.find((t) => t.id === 'series')!.label).toBe('Séries e TV');
    expect(compatible('piadas', 'timidez')).toBe(false);
    expect(compatible('piadas', 'fofoca')).toBe(true);
  });

  it('shifts sociability and skill by trait, within their bands', () => {
    // Each trait moves the mean of its formula by its weight; the random part averages 0.15 / 0.2.
    const sums = new Map<string, { soc: number; skill: number; n: number }>();
    for (let seed = 0; seed < 20000; seed++) {
      const p = generatePersonality(seed * 7919);
      for (const t of p.traits) {
        const s = sums.get(t) ?? { soc: 0, skill: 0, n: 0 };
        s.soc += p.sociability;
        s.skill += p.skill;
        s.n++;
        sums.set(t, s);
      }
      // Both formulas, checked for the traits this seed has (the random parts are bounded).
      const has = (id: string): number => (p.traits.includes(id as never) ? 1 : 0);
      const socBase = 0.45 - 0.3 * has('timidez') + 0.2 * has('fofoca') + 0.12 * has('piadas');
      const skillBase = 0.3 + 0.2 * has('games') + 0.15 * has('esporte') - 0.1 * has('sonecas');
      expect(p.sociability).toBeGreaterThanOrEqual(Math.max(0.05, Math.min(0.95, socBase)) - 1e-9);
      expect(p.sociability).toBeLessThanOrEqual(Math.min(0.95, socBase + 0.3) + 1e-9);
      expect(p.skill).toBeGreaterThanOrEqual(Math.max(0.05, Math.min(0.95, skillBase)) - 1e-9);
      expect(p.skill).toBeLessThanOrEqual(Math.min(0.95, skillBase + 0.4) + 1e-9);
    }
    const mean = (t: string, k: 'soc' | 'skill'): number => sums.get(t)![k] / sums.get(t)!.n;
    expect(mean('timidez', 'soc')).toBeLessThan(0.35);
    expect(mean('fofoca', 'soc')).toBeGreaterThan(0.7);
    expect(mean('games', 'skill')).toBeGreaterThan(0.65);
  });

  it('is the same for the same seed and keeps at most 500 in its cache', () => {
    const a = personalityOf(12345);
    expect(personalityOf(12345)).toBe(a);
    expect(generatePersonality(12345)).toEqual(a);
    for (let i = 0; i < 700; i++) personalityOf(1_000_000 + i);
    expect(personalityCacheSize()).toBe(500);
  });
});

describe('bonds', () => {
  it('are symmetric and follow the thresholds', () => {
    const counts = { rivalidade: 0, amizade: 0, none: 0 };
    for (let i = 0; i < 3000; i++) {
      const a = fnv1a(`a${i}`);
      const b = fnv1a(`b${i}`);
      const bond = bondBetween(a, b);
      expect(bondBetween(b, a)).toBe(bond);
      expect(bondRoll(a, b)).toBe(bondRoll(b, a));
      const pa = personalityOf(a).traits;
      const pb = personalityOf(b).traits;
      const rival = 0.12 + (pa.includes('competicao') && pb.includes('competicao') ? 0.18 : 0);
      const chatty = [...pa, ...pb].some((t) => t === 'fofoca' || t === 'piadas');
      const band = 0.22 + (chatty ? 0.08 : 0);
      const r = bondRoll(a, b);
      const expected = r < rival ? 'rivalidade' : r < rival + band ? 'amizade' : null;
      expect(bond).toBe(expected);
      counts[bond ?? 'none']++;
    }
    // Roughly 13 % rivals and a quarter friends among random pairs.
    expect(counts.rivalidade / 3000).toBeGreaterThan(0.09);
    expect(counts.rivalidade / 3000).toBeLessThan(0.17);
    expect(counts.amizade / 3000).toBeGreaterThan(0.2);
    expect(counts.amizade / 3000).toBeLessThan(0.31);
  });
});
