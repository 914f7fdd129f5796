import { describe, expect, it } from 'vitest';

import { furnitureDepth, pieceOpacity, roomShadeOpacity } from './rules';

describe('team-room shade', () => {
  it.each([
    // light, phase, visibility, night, opacity
    [1, 'ready', 1, 1, 0],
    [0, 'ready', 1, 0, 0.74],
    [0, 'ready', 1, 1, 0.84],
    [0, 'building', 1, 0, 0.5],
    [0.5, 'ready', 1, 0.5, 0.395],
    [0, 'dismantling', 0.5, 0, 0.37],
  ] as const)('light %d, %s, visibility %d, night %d → %d', (light, phase, visibility, night, expected) => {
    expect(roomShadeOpacity({ light, phase, visibility }, night)).toBeCloseTo(expected);
  });
});

describe('furniture depth against characters', () => {
  // A seated character's depth is 16·row + 12; standing ones use their feet, 16·row + 11.
  const seated = (row: number) => 16 * row + 12;
  const piece = (kind: string, variant: string, ty: number, h = 1) => ({ kind, variant, ty, h, dy: 0 }) as Parameters<typeof furnitureDepth>[0];

  it.each([
    ['a chair faced from the front is behind its sitter', piece('office_chair', 'blue', 4), 4, 'behind'],
    ['a chair seen from behind covers its sitter', piece('office_chair_front', 'blue', 7), 7, 'front'],
    ['a sofa facing up covers its sitter', piece('sofa', 'up', 6), 6, 'front'],
    ['a sofa facing down is behind its sitter', piece('sofa', 'down', 6), 6, 'behind'],
    ['the desk in front of a sitter facing down covers them', piece('desk_back', 'wood', 5), 4, 'front'],
    ['the desk in front of a sitter facing up is behind them', piece('desk', 'wood', 6), 7, 'behind'],
  ] as const)('%s', (_what, f, row, where) => {
    expect(furnitureDepth(f) > seated(row) ? 'front' : 'behind').toBe(where);
  });

  it('a two-row table is in front of whoever stands on its upper row', () => {
    expect(furnitureDepth(piece('meeting_table', 'wood', 5, 2))).toBeGreaterThan(16 * 6 + 11);
  });
});

describe('pieces fading in while a room is built', () => {
  it.each([
    [0, 0, 0],
    [0.2, 0, 0.5],
    [0.4, 0, 1],
    [0.4, 1, 0],
    [0.8, 1, 0.5],
    [1, 1, 1],
  ])('visibility %d, rank %d → %d', (visibility, rank, expected) => {
    expect(pieceOpacity(visibility, rank)).toBeCloseTo(expected);
  });
});
