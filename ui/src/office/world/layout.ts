// The whole building for a set of team rooms: the shared rooms, the corridor across every
// column, the team rooms in their slots, and the grid they make.

import { columnsFor, COLUMN_TILES, GRID_ROWS } from './geometry';
import { buildGrid } from './grid';
import { buildCorridor, buildKitchen, buildLounge, buildReception, buildRestrooms } from './shared';
import type { Area } from './types';

export interface BuildingLayout {
  columns: number;
  width: number;
  height: number;
  /** Shared rooms, corridor, then the team areas in the order given. */
  areas: Area[];
  grid: Uint8Array;
}

const SHARED: readonly Area[] = [buildReception(), buildRestrooms(), buildKitchen(), buildLounge()];

/** The shared rooms never change; they are built once and reused by every layout. */
export function sharedAreas(): readonly Area[] {
  return SHARED;
}

export function layoutBuilding(teamAreas: ReadonlyArray<{ slot: number; area: Area }>, minColumns = 0, reuse?: Uint8Array): BuildingLayout {
  const columns = Math.max(minColumns, columnsFor(teamAreas.map((t) => t.slot)));
  const width = columns * COLUMN_TILES;
  const areas: Area[] = [...SHARED, buildCorridor(columns), ...teamAreas.map((t) => t.area)];
  const grid = buildGrid(areas, width, GRID_ROWS, reuse);
  return { columns, width, height: GRID_ROWS, areas, grid };
}
