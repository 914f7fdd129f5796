import { describe, expect, it } from 'vitest';

import type { Look } from '../types';
import {
  ACCESSORIES,
  ACCESSORY_COLORS,
  BOTTOM_STYLES,
  FACIAL_HAIR,
  HAIR_STYLES,
  NO_BOW_HAIR,
  NO_HAT_HAIR,
  TOP_STYLES,
  VIVID_HAIR,
  VIVID_HAIR_CHANCE,
  appearanceOf,
  generateAppearance,
  type Weighted,
} from './appearance';
import type { Accessory, Appearance, HairStyle } from './types';

const N = 10000;
const TOLERANCE = 0.02;

function sample(look: Look | undefined, kind: 'main' | 'sub'): Appearance[] {
  const out: Appearance[] = [];
  for (let seed = 0; seed < N; seed++) out.push(generateAppearance(seed * 7919 + 13, look, kind));
  return out;
}
const people = { m: sample('m', 'sub'), f: sample('f', 'main') };

function normalise<T>(table: Weighted<T>): Map<T, number> {
  const total = table.reduce((s, [, w]) => s + w, 0);
  return new Map(table.map(([v, w]) => [v, w / total]));
}

function observed<T>(list: readonly Appearance[], field: (a: Appearance) => T): Map<T, number> {
  const m = new Map<T, number>();
  for (const a of list) m.set(field(a), (m.get(field(a)) ?? 0) + 1 / list.length);
  return m;
}

/** Hair styles after `f` with bald becomes buzz. */
function hairExpected(look: Look): Map<HairStyle, number> {
  const m = normalise(HAIR_STYLES[look]);
  if (look === 'f') {
    m.set('buzz', (m.get('buzz') ?? 0) + (m.get('bald') ?? 0));
    m.delete('bald');
  }
  for (const [k, v] of m) if (v === 0) m.delete(k);
  return m;
}

/** Accessories once the hats on high hair turn into glasses and bows on short hair into earrings. */
function accessoriesExpected(look: Look): Map<Accessory, number> {
  const hair = hairExpected(look);
  const pHat = [...NO_HAT_HAIR].reduce((s, h) => s + (hair.get(h) ?? 0), 0);
  const pShort = [...NO_BOW_HAIR].reduce((s, h) => s + (hair.get(h) ?? 0), 0);
  const m = normalise(ACCESSORIES[look]);
  const cap = m.get('cap')!;
  const beanie = m.get('beanie')!;
  const bow = m.get('bow')!;
  m.set('cap', cap * (1 - pHat));
  m.set('beanie', beanie * (1 - pHat));
  m.set('glasses', m.get('glasses')! + (cap + beanie) * pHat);
  m.set('bow', bow * (1 - pShort));
  m.set('earrings', m.get('earrings')! + bow * pShort);
  return m;
}

describe('appearanceOf', () => {
  describe.each(['m', 'f'] as const)('over %s seeds, each table shows with its weights', (look) => {
    const list = people[look];
    it.each([
      ['hair style', (a: Appearance) => a.hairStyle, () => hairExpected(look)],
      ['top', (a: Appearance) => a.top, () => normalise(TOP_STYLES[look])],
      ['accessory', (a: Appearance) => a.accessory, () => accessoriesExpected(look)],
      ['bottom', (a: Appearance) => a.bottom, () => new Map([...normalise(BOTTOM_STYLES[look])].filter(([, p]) => p > 0))],
      ['facial hair', (a: Appearance) => a.facialHair, () => (look === 'm' ? normalise(FACIAL_HAIR) : new Map([['none', 1]]))],
      ['vivid hair', (a: Appearance) => (VIVID_HAIR as readonly string[]).includes(a.hair), () => new Map([[true, VIVID_HAIR_CHANCE], [false, 1 - VIVID_HAIR_CHANCE]])],
    ] as const)('%s', (_name, field, expected) => {
      const seen = observed(list, field as (a: Appearance) => unknown);
      const want = (expected as () => Map<unknown, number>)();
      for (const [value, p] of want) expect(Math.abs((seen.get(value) ?? 0) - p), `${String(value)}`).toBeLessThan(TOLERANCE);
      for (const value of seen.keys()) expect(want.has(value), `unexpected ${String(value)}`).toBe(true);
    });
  });

  it('an unknown look is 50/50 between f and m', () => {
    const seen = observed(sample(undefined, 'main'), (a) => a.look);
    expect(Math.abs((seen.get('f') ?? 0) - 0.5)).toBeLessThan(TOLERANCE);
  });

  it('never breaks the wearing rules', () => {
    const all = [...people.m, ...people.f, ...sample('m', 'main'), ...sample('f', 'sub')];
    const broken = all.filter(
      (a) =>
        ((a.accessory === 'cap' || a.accessory === 'beanie') && NO_HAT_HAIR.has(a.hairStyle)) ||
        (a.accessory === 'bow' && NO_BOW_HAIR.has(a.hairStyle)) ||
        (a.look === 'f' && (a.hairStyle === 'bald' || a.facialHair !== 'none')) ||
        !ACCESSORY_COLORS[a.accessory].includes(a.accessoryColor) ||
        a.accent === a.topColor,
    );
    expect(broken).toEqual([]);
  });

  it.each([
    ['sub', 'a lanyard', (a: Appearance) => typeof a.lanyard === 'string'],
    ['main', 'no lanyard', (a: Appearance) => a.lanyard === null],
  ] as const)('a %s character wears %s', (kind, _what, ok) => {
    const list = sample(undefined, kind).slice(0, 2000);
    expect(list.every(ok)).toBe(true);
  });

  it('gives the same seed the same appearance and key, and different seeds different people', () => {
    const a = appearanceOf(123456789, 'f', 'sub');
    expect(generateAppearance(123456789, 'f', 'sub')).toEqual(a);
    expect(appearanceOf(123456789, 'f', 'sub')).toBe(a);
    const keys = new Set(people.m.slice(0, 1000).map((p) => p.key));
    expect(keys.size).toBeGreaterThan(990);
    expect(appearanceOf(123456789, 'f', 'main').key).not.toBe(a.key);
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, 1.5])('throws for a seed that cannot dress anyone (%s)', (seed) => {
    expect(() => appearanceOf(seed, 'm', 'main')).toThrow();
  });
});
