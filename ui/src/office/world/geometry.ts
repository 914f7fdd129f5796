// Where things are in the building: tiles, columns, slots, and the street below it.

import { BUILDING_HEIGHT, COLUMN_TILES, GRID_ROWS, TILE } from './types';
import type { TileRect } from './types';

/** Rows of the corridor that runs along the whole building. */
export const CORRIDOR_TOP = 12;
export const CORRIDOR_ROWS = 5;
/** First row of the south rooms. */
export const SOUTH_TOP = CORRIDOR_TOP + CORRIDOR_ROWS;
/** A room (shared or team) is 16 × 12 tiles. */
export const ROOM_W = COLUMN_TILES;
export const ROOM_H = 12;
/** Columns taken by the shared rooms. */
export const CORE_COLUMNS = 2;

export const AREA_RECEPTION = 'core:recepcao';
export const AREA_RESTROOMS = 'core:banheiros';
export const AREA_KITCHEN = 'core:copa';
export const AREA_LOUNGE = 'core:lounge';
export const AREA_CORRIDOR = 'core:corredor';

/** The point where a character standing on a tile has its feet. */
export function tileX(tx: number): number {
  return TILE * tx + 8;
}
export function tileY(ty: number): number {
  return TILE * ty + 11;
}

/** The tile under a world point. */
export function toTile(px: number): number {
  return Math.floor(px / TILE);
}

/** Column of team-room slot s: two per column, north for even, south for odd. */
export function slotColumn(slot: number): number {
  return CORE_COLUMNS + Math.floor(slot / 2);
}
export function slotIsNorth(slot: number): boolean {
  return slot % 2 === 0;
}
export function slotRect(slot: number): TileRect {
  return {
    x: slotColumn(slot) * COLUMN_TILES,
    y: slotIsNorth(slot) ? 0 : SOUTH_TOP,
    w: ROOM_W,
    h: ROOM_H,
  };
}

/** Building columns for the team-room slots in use (the shared rooms alone take two). */
export function columnsFor(slots: Iterable<number>): number {
  let widest = -1;
  for (const s of slots) widest = Math.max(widest, Math.floor(s / 2));
  return widest < 0 ? CORE_COLUMNS : CORE_COLUMNS + widest + 1;
}

/**
 * The outside below the building (world pixels). The camera leaves 192 px under the
 * 464-px building: a strip of lawn, the sidewalk, then the two-lane street. Lane 0 drives
 * to the right, lane 1 to the left; `lanes` are the y of the cars' wheels.
 */
export const STREET = {
  /** The lawn and hedges right under the front wall. */
  lawnTop: BUILDING_HEIGHT,
  sidewalkTop: BUILDING_HEIGHT + 40,
  sidewalkBottom: BUILDING_HEIGHT + 64,
  roadTop: BUILDING_HEIGHT + 72,
  /** The dashed centre line. */
  centreLine: BUILDING_HEIGHT + 108,
  roadBottom: BUILDING_HEIGHT + 144,
  lanes: [BUILDING_HEIGHT + 96, BUILDING_HEIGHT + 132] as const,
  /** Cars appear and vanish this far outside the building's sides. */
  margin: 112,
} as const;

export { BUILDING_HEIGHT, COLUMN_TILES, GRID_ROWS, TILE };
