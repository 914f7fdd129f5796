// What each piece of furniture is: its footprint, whether it blocks the floor or is a seat,
// and the looks it comes in.

import type { FurnitureKind, WallItemKind } from './types';

export interface FurnitureSpec {
  w: number;
  h: number;
  /** Turns its footprint into blocked cells. */
  blocks: boolean;
  /** Turns the walkable cells of its footprint into seat cells. */
  seat: boolean;
  variants: readonly string[];
  /** Two-state kinds: 0 idle, 1 in use / occupied. */
  states?: 2;
}

const CHAIRS = ['black', 'blue', 'red', 'green', 'gray'] as const;
const DESKS = ['wood', 'white', 'dark'] as const;
const DIRS = ['up', 'down', 'left', 'right'] as const;
const one = (v = 'default'): readonly string[] => [v];

function block(w: number, h: number, variants: readonly string[] = one()): FurnitureSpec {
  return { w, h, blocks: true, seat: false, variants };
}
function seat(w: number, h: number, variants: readonly string[]): FurnitureSpec {
  return { w, h, blocks: false, seat: true, variants };
}

export const FURNITURE: Readonly<Record<FurnitureKind, FurnitureSpec>> = {
  desk: block(2, 1, DESKS),
  desk_back: block(2, 1, DESKS),
  office_chair_front: seat(1, 1, CHAIRS),
  office_chair: seat(1, 1, CHAIRS),
  bookshelf: block(2, 1),
  filing_cabinet: block(1, 1),
  printer: block(1, 1),
  trash_bin: block(1, 1),
  binder_shelf: block(1, 1),
  floor_lamp: block(1, 1),
  water_cooler: block(1, 1),
  counter_sink: block(1, 1),
  microwave: block(1, 1),
  fridge: block(1, 1),
  vending_machine: block(1, 1),
  cafe_table: block(1, 1),
  arcade: block(1, 1),
  sink: block(1, 1),
  plant_small: block(1, 1, ['fern', 'succulent', 'flower']),
  plant_tall: block(1, 1, ['palm', 'ficus', 'monstera', 'bonsai']),
  glass_partition: block(1, 1, ['h', 'v', 'end']),
  meeting_table: block(3, 2),
  stool: seat(1, 1, one()),
  counter: block(1, 1, ['plain', 'drawers']),
  coffee_machine: { ...block(1, 1), states: 2 },
  cafe_chair: seat(1, 1, DIRS),
  sofa: seat(3, 1, ['down', 'up']),
  armchair: seat(1, 1, DIRS),
  coffee_table: block(2, 1),
  pingpong_table: block(3, 2),
  beanbag: seat(1, 1, ['red', 'blue', 'yellow', 'green']),
  toilet_stall: { ...block(2, 2), states: 2 },
  reception_desk: block(3, 1),
  bench: seat(2, 1, one()),
};

export interface WallItemSpec {
  width: number;
  variants: readonly string[];
  /** Number of drawn states (the light switch 2, the elevator door 5). */
  states: number;
}

export const WALL_ITEMS: Readonly<Record<WallItemKind, WallItemSpec>> = {
  whiteboard: { width: 3, variants: one(), states: 1 },
  window: { width: 2, variants: one(), states: 1 },
  clock: { width: 1, variants: one(), states: 1 },
  poster: { width: 1, variants: ['code', 'coffee', 'rocket', 'cat', 'bug', 'ship_it'], states: 1 },
  painting: { width: 2, variants: one(), states: 1 },
  tv: { width: 2, variants: one(), states: 1 },
  light_switch: { width: 1, variants: ['on', 'off'], states: 2 },
  elevator: { width: 2, variants: one(), states: 5 },
  door_frame: { width: 2, variants: one(), states: 1 },
  sign: { width: 3, variants: one(), states: 1 },
  mirror: { width: 1, variants: one(), states: 1 },
  shelf_wall: { width: 2, variants: one(), states: 1 },
};
