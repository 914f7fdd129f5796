import { describe, expect, it } from 'vitest';

import { MOVE_OWNER, SpotRegistry } from './spots';
import type { Spot, SpotKind } from './types';

const spot = (id: string, kind: SpotKind, tx: number, group?: string): Spot => ({
  id, kind, areaId: 'a', tx, ty: 0, x: tx * 16 + 8, y: 11, facing: 'up', seated: false, ...(group ? { group } : {}),
});

function registry(): SpotRegistry {
  const r = new SpotRegistry();
  r.rebuild([
    spot('c1', 'coffee', 1), spot('c2', 'coffee', 2), spot('c3', 'coffee', 3), spot('c4', 'coffee', 9),
    spot('t1', 'talk', 5, 'g1'), spot('t2', 'talk', 6, 'g1'), spot('t3', 'talk', 7, 'g2'), spot('t4', 'talk', 8, 'g2'),
    spot('t5', 'talk', 12, 'solo'),
  ]);
  return r;
}

describe('spot registry', () => {
  it('reserves for one owner at a time; only the owner releases', () => {
    const r = registry();
    expect(r.reserve('c1', 'ana')).toBe(true);
    expect(r.reserve('c1', 'ana')).toBe(true); // free for its own owner
    expect(r.reserve('c1', 'bruno')).toBe(false);
    expect(r.isFree('c1', 'bruno')).toBe(false);
    expect(r.release('c1', 'bruno')).toBe(false);
    expect(r.ownerOf('c1')).toBe('ana');
    expect(r.release('c1', 'ana')).toBe(true);
    expect(r.reserve('c1', MOVE_OWNER)).toBe(true);
    expect(r.reserve('nope', 'ana')).toBe(false);
    // Spots that vanish lose their owners; the others keep them.
    r.reserve('c2', 'ana');
    r.rebuild([spot('c2', 'coffee', 2)]);
    expect([r.ownerOf('c1'), r.ownerOf('c2')]).toEqual([undefined, 'ana']);
  });

  it('finds the nearest free spot, or one of the three nearest with a random source', () => {
    const r = registry();
    r.reserve('c1', 'bruno');
    expect(r.findFree('coffee', 'ana', { near: { tx: 0, ty: 0 } })?.id).toBe('c2');
    expect(r.findFree('coffee', 'bruno', { near: { tx: 0, ty: 0 } })?.id).toBe('c1');
    expect(r.findFree('coffee', 'ana', { near: { tx: 10, ty: 0 } })?.id).toBe('c4');
    const picks = [0, 0.34, 0.67, 0.99].map((v) => r.findFree('coffee', 'ana', { near: { tx: 0, ty: 0 }, random: () => v })?.id);
    expect(picks).toEqual(['c2', 'c3', 'c4', 'c4']);
    expect(r.findFree('coffee', 'ana', { filter: (s) => s.tx > 2, near: { tx: 0, ty: 0 } })?.id).toBe('c3');
    for (const id of ['c2', 'c3', 'c4']) r.reserve(id, 'bruno');
    expect(r.findFree('coffee', 'ana')).toBeUndefined();
  });

  it('finds a whole free group of two or more', () => {
    const r = registry();
    r.reserve('t3', 'x');
    expect(r.findFreeGroup('talk', 'ana', () => 0.9)?.map((s) => s.id)).toEqual(['t1', 't2']);
    expect(r.findFreeGroup('talk', 'x', () => 0.9)?.map((s) => s.id)).toEqual(['t3', 't4']);
    r.reserve('t1', 'y');
    expect(r.findFreeGroup('talk', 'ana', () => 0)).toBeUndefined();
  });
});
