import { describe, expect, it } from 'vitest';

import { fnv1a } from '../engine/random';
import { SEAT, WALKABLE } from './grid';
import { layoutBuilding } from './layout';
import { chooseVariant, FALLBACK_THEME, generateTeamRoom, THEMES, themeFor } from './teamroom';

const SEEDS = [0, 1, 12345, 777, fnv1a('tavrino'), fnv1a('squad_alpha'), 4294967295];

describe('team room generator', () => {
  it.each(SEEDS.flatMap((seed) => [0, 1].map((slot) => [seed, slot] as const)))(
    'seed %i slot %i: six ranked desk seats, the middle pair first',
    (seed, slot) => {
      const area = generateTeamRoom('/proj', 'PROJ', slot, seed, themeFor(seed));
      const desks = area.spots.filter((s) => s.kind === 'desk');
      expect(desks.map((d) => d.rank).sort()).toEqual([0, 1, 2, 3, 4, 5]);
      const byRank = [...desks].sort((a, b) => a.rank! - b.rank!);
      // Ranks 0 and 1 share the middle pair, on opposite sides of the desks.
      expect(Math.abs(byRank[0]!.tx - byRank[1]!.tx)).toBe(0);
      expect(byRank[0]!.facing).toBe('up');
      expect(byRank[1]!.facing).toBe('down');
      // Every desk points at its chair.
      for (const d of desks) {
        const desk = area.furniture.find((f) => f.id === d.deskId)!;
        expect(desk.seatId).toBe(d.id);
      }
      expect(area.spots.filter((s) => s.kind === 'switch')).toHaveLength(1);
      const layout = layoutBuilding([{ slot, area }]);
      for (const s of layout.areas.flatMap((a) => a.spots)) {
        const cell = layout.grid[s.ty * layout.width + s.tx];
        expect(cell, s.id).toBe(s.seated ? SEAT : WALKABLE);
      }
    },
  );

  it('names every piece after its area with a running letter and number', () => {
    const area = generateTeamRoom('/proj', 'PROJ', 0, 5, themeFor(5));
    const ids = [...area.furniture, ...area.wallItems, ...area.spots].map((x) => x.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const f of area.furniture) expect(f.id).toMatch(new RegExp(`^/proj#f\\d+:${f.kind}$`));
    for (const s of area.spots) expect(s.id).toMatch(new RegExp(`^/proj#s\\d+:${s.kind}$`));
  });

  it('chooses the same variant and layout for the same seed, in any slot', () => {
    for (const seed of SEEDS) {
      expect(chooseVariant(seed)).toEqual(chooseVariant(seed));
      const a = generateTeamRoom('/a', 'A', 0, seed, themeFor(seed));
      const b = generateTeamRoom('/a', 'A', 2, seed, themeFor(seed));
      // Slot 2 is one column (16 tiles) to the right, same side.
      expect(b.furniture.map((f) => [f.kind, f.tx - 16, f.ty])).toEqual(a.furniture.map((f) => [f.kind, f.tx, f.ty]));
    }
    const variants = new Set(Array.from({ length: 200 }, (_, i) => JSON.stringify(chooseVariant(i * 7919))));
    expect(variants.size).toBeGreaterThan(10);
    for (let i = 0; i < 200; i++) {
      const v = chooseVariant(i * 7919);
      expect(v.left === v.right).toBe(false);
    }
  });

  it('mirrors a room left to right', () => {
    const seed = SEEDS.find((s) => chooseVariant(s).mirror)!;
    const area = generateTeamRoom('/m', 'M', 0, seed, themeFor(seed));
    const rank0 = area.spots.find((s) => s.rank === 0)!;
    // The middle pair's left chair tile is at x 4, mirrored to 16 - 4 - 1 ... of a 2-wide desk.
    expect(rank0.tx).toBe(32 + 16 - 4 - 1);
    expect(area.furniture.find((f) => f.kind === 'bookshelf')!.tx).toBe(32 + 16 - 1 - 2);
  });

  it('takes the theme by seed mod 10, the fallback for an unusable seed', () => {
    expect.assertions(11);
    for (const seed of [0, 3, 19, 123456789, 4294967295, fnv1a('x'), 10, 99, 5, 7]) {
      expect(themeFor(seed)).toBe(THEMES[seed % 10]);
    }
    expect(themeFor(Number.NaN)).toBe(FALLBACK_THEME);
  });
});
