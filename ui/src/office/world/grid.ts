// The walking grid: 0 blocked, 1 walkable, 2 a seat (walkable, but only worth entering to
// sit down). Rebuilt only when rooms come or go.

import { FURNITURE } from './catalogue';
import type { Area, TileRect } from './types';

export const BLOCKED = 0;
export const WALKABLE = 1;
export const SEAT = 2;

function fill(grid: Uint8Array, width: number, height: number, r: TileRect, value: number, onlyWalkable = false): void {
  const x0 = Math.max(0, Math.floor(r.x));
  const y0 = Math.max(0, Math.floor(r.y));
  const x1 = Math.min(width, Math.ceil(r.x + r.w));
  const y1 = Math.min(height, Math.ceil(r.y + r.h));
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = y * width + x;
      if (onlyWalkable && grid[i] === BLOCKED) continue;
      grid[i] = value;
    }
  }
}

/** Builds the grid of the given areas; reuses `into` when it has the right size. */
export function buildGrid(areas: readonly Area[], width: number, height: number, into?: Uint8Array): Uint8Array {
  const grid = into && into.length === width * height ? into : new Uint8Array(width * height);
  grid.fill(BLOCKED);
  for (const a of areas) for (const r of a.walkable) fill(grid, width, height, r, WALKABLE);
  for (const a of areas) for (const r of a.blocked) fill(grid, width, height, r, BLOCKED);
  for (const a of areas) {
    for (const f of a.furniture) {
      const spec = FURNITURE[f.kind];
      const rect = { x: f.tx, y: f.ty, w: f.w, h: f.h };
      if (spec.blocks) fill(grid, width, height, rect, BLOCKED);
      else if (spec.seat) fill(grid, width, height, rect, SEAT, true);
    }
  }
  return grid;
}

export function isWalkable(grid: Uint8Array, width: number, height: number, x: number, y: number): boolean {
  return x >= 0 && y >= 0 && x < width && y < height && grid[y * width + x] !== BLOCKED;
}

/**
 * The walkable cell nearest to (x, y) within `radius` (Manhattan), the cell itself first
 * when walkable unless `exclude` says so; ties go to the first in ring order. Returns the
 * cell index or -1.
 */
export function nearestWalkable(
  grid: Uint8Array, width: number, height: number, x: number, y: number, radius: number, exclude = false,
): number {
  if (!exclude && isWalkable(grid, width, height, x, y)) return y * width + x;
  for (let d = 1; d <= radius; d++) {
    for (let dy = -d; dy <= d; dy++) {
      const rest = d - Math.abs(dy);
      const cy = y + dy;
      if (isWalkable(grid, width, height, x - rest, cy)) return cy * width + x - rest;
      if (rest !== 0 && isWalkable(grid, width, height, x + rest, cy)) return cy * width + x + rest;
    }
  }
  return -1;
}
