import { describe, expect, it } from 'vitest';

import { PathFinder } from './pathfinding';

/** A grid from rows of '#' (blocked), '.' (walkable) and 's' (seat). */
function gridOf(rows: string[]): { grid: Uint8Array; w: number; h: number } {
  const h = rows.length;
  const w = rows[0]!.length;
  const grid = new Uint8Array(w * h);
  rows.forEach((row, y) => [...row].forEach((c, x) => (grid[y * w + x] = c === '#' ? 0 : c === 's' ? 2 : 1)));
  return { grid, w, h };
}

function run(rows: string[], from: [number, number], to: [number, number]) {
  const { grid, w, h } = gridOf(rows);
  const pf = new PathFinder();
  pf.setGrid(grid, w, h);
  const len = pf.findPath(from[0], from[1], to[0], to[1]);
  const tiles = Array.from(pf.path.subarray(0, Math.max(0, len)), (c) => [c % w, Math.floor(c / w)]);
  return { len, tiles, cost: pf.lastCost, pf };
}

describe('path finder', () => {
  const OPEN = ['.....', '.....', '.....', '.....'];
  it.each([
    ['a straight line costs a step per tile', OPEN, [0, 0], [4, 0], 4, 4],
    ['one turn adds 0.35, never a staircase', OPEN, [0, 0], [3, 3], 6, 6.35],
    ['a seat in the way costs 6 to cross', ['.s.', '###'], [0, 0], [2, 0], 2, 7],
    ['a seat as the goal costs a plain step', ['..s'], [0, 0], [2, 0], 2, 2],
    ['already there', OPEN, [1, 1], [1, 1], 0, 0],
  ] as const)('%s', (_name, rows, from, to, len, cost) => {
    const r = run([...rows], [...from], [...to]);
    expect(r.len).toBe(len);
    expect(r.cost).toBeCloseTo(cost, 9);
    if (len > 0) expect(r.tiles[len - 1]).toEqual([...to]);
  });

  it('walks around a seat when the detour is cheaper than sitting through it', () => {
    const r = run(['...', '.s.', '...'], [1, 0], [1, 2]);
    // Around: 4 steps and 2 turns (4.7) beats 2 steps over the seat (1 + 6 = 7).
    expect(r.tiles).not.toContainEqual([1, 1]);
    expect(r.cost).toBeCloseTo(4.7, 9);
  });

  it('ends next to a goal inside a table, within four tiles', () => {
    const rows = ['..........', '..######..', '..######..', '..........'];
    const r = run(rows, [0, 0], [4, 1]);
    expect(r.tiles[r.len - 1]).toEqual([4, 0]);
    expect(r.pf.goalCell).toBe(4);
    // Five tiles deep into a wall there is nothing near enough.
    const deep = run(['#############', '#############', '#############', '#############', '#############', '..........###'], [0, 5], [6, 0]);
    expect(deep.len).toBe(-1);
  });

  it('starts from the nearest walkable tile within six when the start is shut in', () => {
    const rows = ['#######', '#.#....', '###....'];
    const r = run(rows, [1, 1], [6, 2]);
    expect(r.len).toBeGreaterThan(0);
    expect(r.tiles[0]).toEqual([3, 1]);
    expect(r.tiles[r.len - 1]).toEqual([6, 2]);
    // A start on a blocked cell (after the layout changed under someone) works the same way.
    const blocked = run(['.#...'], [1, 0], [4, 0]);
    expect(blocked.tiles).toEqual([[2, 0], [3, 0], [4, 0]]);
  });

  it('reports no path between separated parts', () => {
    const r = run(['..#..', '..#..'], [0, 0], [4, 1]);
    expect(r.len).toBe(-1);
  });

  it('stays correct across the generation overflow and allocates nothing after warm-up', () => {
    const { grid, w, h } = gridOf(['.........', '.###.###.', '.........', '.#.#.#.#.', '.........']);
    const pf = new PathFinder();
    pf.setGrid(grid, w, h);
    const first = pf.findPath(0, 0, 8, 4);
    const expected = Array.from(pf.path.subarray(0, first));
    const allocations = pf.allocations;
    pf.setGeneration(0xfffffffd);
    for (let i = 0; i < 5; i++) {
      expect(pf.findPath(0, 0, 8, 4)).toBe(first);
      expect(Array.from(pf.path.subarray(0, first))).toEqual(expected);
    }
    pf.setGrid(grid, w, h);
    for (let i = 0; i < 100; i++) pf.findPath(i % w, 0, (i * 3) % w, 4);
    expect(pf.allocations).toBe(allocations);
  });
});
