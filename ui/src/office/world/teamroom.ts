// A team room generated from its seed: the same squad always gets the same room. The looks
// come from the theme; the arrangement (mirroring, meeting corner, corners, wall sets) from
// seeded random sources, so that two rooms of one squad in different slots still agree.

import { mulberry32, pick, SEED_MIX } from '../engine/random';
import type { Random } from '../engine/random';
import { AreaBuilder } from './builder';
import { ROOM_H, ROOM_W, slotIsNorth, slotRect } from './geometry';
import type { Area, RoomTheme, TileRect } from './types';

export const THEMES: readonly RoomTheme[] = [
  { carpet: '#c9d1dc', carpet2: '#bdc6d3', wall: '#eef1f4', trim: '#9fb0c4', pattern: 'plain', accent: '#3f7fd8', desk: 'white', chair: 'blue' },
  { carpet: '#dbcfba', carpet2: '#d0c2ab', wall: '#f6f0e5', trim: '#b99f7a', pattern: 'stripes', accent: '#ec8a3c', desk: 'wood', chair: 'black' },
  { carpet: '#c4cfbb', carpet2: '#b8c5af', wall: '#f1f3ea', trim: '#93a487', pattern: 'wood_panel', accent: '#4cae6a', desk: 'wood', chair: 'green' },
  { carpet: '#cdc8de', carpet2: '#c2bbd5', wall: '#f3f1f8', trim: '#a59cc4', pattern: 'plain', accent: '#8d66cf', desk: 'white', chair: 'gray' },
  { carpet: '#e4cdbe', carpet2: '#dbc1b0', wall: '#f8f1eb', trim: '#c99a83', pattern: 'plain', accent: '#e2604f', desk: 'wood', chair: 'red' },
  { carpet: '#bfd9d2', carpet2: '#b2cfc7', wall: '#eef6f4', trim: '#7fb3a6', pattern: 'stripes', accent: '#36b0b0', desk: 'white', chair: 'green' },
  { carpet: '#aab1bd', carpet2: '#9fa7b4', wall: '#e8eaee', trim: '#6d7583', pattern: 'brick', accent: '#f2c14e', desk: 'dark', chair: 'black' },
  { carpet: '#e0cad2', carpet2: '#d6bdc6', wall: '#f9f2f4', trim: '#c08ea0', pattern: 'stripes', accent: '#e47aa8', desk: 'white', chair: 'black' },
  { carpet: '#c0d2e7', carpet2: '#b3c7e0', wall: '#eef4fa', trim: '#8aa6c8', pattern: 'wood_panel', accent: '#5b8fe0', desk: 'wood', chair: 'blue' },
  { carpet: '#d1c5b8', carpet2: '#c5b8aa', wall: '#f4efe8', trim: '#8a6a52', pattern: 'wood_panel', accent: '#c9713f', desk: 'dark', chair: 'gray' },
];

export const FALLBACK_THEME: RoomTheme = {
  carpet: '#5b7fa6', carpet2: '#4f7093', wall: '#e7e3db', trim: '#9b9184', pattern: 'plain',
  accent: '#3f7fd8', desk: 'wood', chair: 'black',
};

/** The room's theme: one of ten by the seed, the fallback when the seed is unusable. */
export function themeFor(seed: number): RoomTheme {
  if (!Number.isFinite(seed)) return FALLBACK_THEME;
  const index = (Math.floor(Math.abs(seed)) >>> 0) % THEMES.length;
  return THEMES[index] ?? FALLBACK_THEME;
}

export type MeetingCorner = 'table' | 'round' | 'lounge';
export type LeftCorner = 'rest' | 'print' | 'green';
export type RightCorner = 'standdesk' | 'stands' | 'green';

export interface RoomVariant {
  mirror: boolean;
  meeting: MeetingCorner;
  left: LeftCorner;
  right: RightCorner;
}

export function chooseVariant(seed: number): RoomVariant {
  const r = mulberry32((seed ^ SEED_MIX.roomVariant) >>> 0);
  const mirror = r() < 0.5;
  const m = r();
  const meeting: MeetingCorner = m < 0.45 ? 'table' : m < 0.78 ? 'round' : 'lounge';
  const left = pick<LeftCorner>(r, ['rest', 'print', 'green']);
  let right = pick<RightCorner>(r, ['standdesk', 'stands', 'green']);
  if (right === left) right = 'stands';
  return { mirror, meeting, left, right };
}

const POSTERS = ['code', 'coffee', 'rocket', 'cat', 'bug', 'ship_it'] as const;
const DESK_PAIRS = [2, 4, 6] as const;
/** Home seats fill the middle pair first, then the left, then the right, alternating sides. */
const FRONT_RANKS = [2, 0, 4] as const;
const BACK_RANKS = [3, 1, 5] as const;

function darker(hex: string, f: number): string {
  const n = parseInt(hex.slice(1), 16);
  const c = (s: number): string => Math.round(((n >> s) & 255) * f).toString(16).padStart(2, '0');
  return `#${c(16)}${c(8)}${c(0)}`;
}

/**
 * The room's area. `areaId` is the room id, or a distinct id for the fading copy a room
 * leaves in its old slot when it moves.
 */
export function generateTeamRoom(areaId: string, name: string, slot: number, seed: number, theme: RoomTheme): Area {
  const variant = chooseVariant(seed);
  const rnd: Random = mulberry32((seed ^ SEED_MIX.roomLayout) >>> 0);
  const rect = slotRect(slot);
  const north = slotIsNorth(slot);
  const b = new AreaBuilder(areaId, 'team', rect, theme.accent, variant.mirror);
  const wall = { base: theme.wall, trim: theme.trim, pattern: theme.pattern, exterior: false };
  const exterior = { base: '#d9d4ca', trim: '#8c8478', pattern: 'brick' as const, exterior: true };

  b.floor('marble', b.r(0, 0, ROOM_W, ROOM_H), seed >>> 0);
  b.rug(1.5, 3.25, 7, 5.5, theme.carpet, (seed ^ 1) >>> 0);
  if (north) b.rug(6.5, 9.6, 3, 1.4, darker(theme.carpet2, 0.85), (seed ^ 2) >>> 0);
  else b.rug(6.5, 2, 3, 1.4, darker(theme.carpet2, 0.85), (seed ^ 2) >>> 0);

  // Shell.
  b.wall('cap', 0, 0, 1, ROOM_H, wall);
  b.wall('cap', ROOM_W - 1, 0, 1, ROOM_H, wall);
  let door: TileRect;
  if (north) {
    b.wall('face', 0, 0, ROOM_W, 2, wall);
    b.wall('south', 0, ROOM_H - 1, ROOM_W, 1, wall, [[7, 9]]);
    door = b.r(7, ROOM_H - 1, 2, 1);
  } else {
    b.wall('face', 0, 0, ROOM_W, 2, wall, [[7, 9]]);
    b.wall('south', 0, ROOM_H - 1, ROOM_W, 1, exterior);
    b.item('door_frame', 8, 0, 'back');
    door = b.r(7, 0, 2, 2);
  }
  b.walk(1, 2, 14, 9);
  b.area.walkable.push(door);
  b.area.door = door;
  b.area.shade = { ...rect };

  // Wall items.
  const sign = north ? b.item('sign', 8, ROOM_H - 1, 'front') : b.item('sign', 10.5, 0, 'back');
  b.area.sign = { text: name, rect: { x: sign.x, y: sign.y, w: sign.width, h: 1 } };
  const boardCentre = north ? 5 : 12.5;
  b.item('whiteboard', boardCentre, 0, 'back');
  b.spot('whiteboard', Math.floor(boardCentre), 2, 'up');
  b.item('clock', north ? 8 : 3, 0, 'back');
  b.item('poster', north ? 13.5 : 14.5, 0, 'back', pick(rnd, POSTERS));
  if (north) b.item('window', 11, 0, 'back');
  if (north) {
    b.item('light_switch', 6, ROOM_H - 1, 'front');
    b.spot('switch', 6, 10, 'down');
  } else {
    b.item('light_switch', 6, 0, 'back');
    b.spot('switch', 6, 2, 'up');
  }

  // Desks: a back-facing desk over a front desk per pair; the chairs face each other.
  DESK_PAIRS.forEach((x, i) => {
    const back = b.furn('desk_back', x, 5, theme.desk);
    const front = b.furn('desk', x, 6, theme.desk);
    const [backSeat] = b.seat('office_chair', 'desk', x, 4, 'down', theme.chair, {
      ox: 0.5, deskId: back.id, rank: BACK_RANKS[i]!, side: 0,
    });
    const [frontSeat] = b.seat('office_chair_front', 'desk', x, 7, 'up', theme.chair, {
      ox: 0.5, deskId: front.id, rank: FRONT_RANKS[i]!, side: 1,
    });
    back.seatId = backSeat!.id;
    front.seatId = frontSeat!.id;
  });
  b.furn('trash_bin', 9, 6);

  // Meeting corner.
  if (variant.meeting === 'table') {
    b.furn('meeting_table', 10, 5);
    b.seat('stool', 'stool', 10, 4, 'down');
    b.seat('stool', 'stool', 12, 4, 'down');
    b.seat('stool', 'stool', 10, 7, 'up');
    b.seat('stool', 'stool', 12, 7, 'up');
  } else if (variant.meeting === 'round') {
    for (const y of [4, 7]) {
      b.furn('cafe_table', 11, y);
      b.seat('stool', 'stool', 10, y, 'right');
      b.seat('stool', 'stool', 12, y, 'left');
    }
    b.furn('plant_small', 13, 5, 'succulent');
  } else {
    b.rug(9, 4, 5, 4, theme.carpet2, (seed ^ 3) >>> 0);
    b.furn('coffee_table', 10, 5);
    b.seat('armchair', 'nook', 9, 5, 'right', 'right');
    b.seat('armchair', 'nook', 12, 5, 'left', 'left');
    b.seat('beanbag', 'nook', 10, 7, 'up', 'red');
    b.seat('beanbag', 'nook', 11, 7, 'up', 'blue');
    b.seat('beanbag', 'nook', 13, 6, 'left', 'yellow');
  }

  // Along the walls.
  const shelfX = north ? 1 : 4;
  const shelf = b.furn('bookshelf', shelfX, 2);
  b.spot('shelf', shelfX, 3, 'up', { furniture: shelf, ox: 0.5 });
  b.furn('plant_tall', 14, 2, pick(rnd, ['palm', 'ficus', 'monstera', 'bonsai']));
  if (north) b.spot('window', 11, 2, 'up');
  else b.furn('plant_small', 11, 2, pick(rnd, ['fern', 'succulent', 'flower']));
  const set = Math.floor(rnd() * 3);
  if (set === 0) {
    b.furn('binder_shelf', 14, 4);
    b.furn('printer', 14, 5);
    b.furn('floor_lamp', 14, 7);
  } else if (set === 1) {
    b.furn('binder_shelf', 14, 4);
    b.furn('binder_shelf', 14, 5);
    b.furn('floor_lamp', 14, 7);
  } else {
    b.furn('floor_lamp', 14, 4);
    b.furn('filing_cabinet', 14, 5);
    b.furn('plant_small', 14, 7, 'fern');
  }

  // Corners along row 10.
  switch (variant.left) {
    case 'rest':
      b.rug(1, 9, 3, 2, theme.carpet2, (seed ^ 4) >>> 0);
      b.seat('beanbag', 'nook', 1, 10, 'up', pick(rnd, ['red', 'blue', 'yellow', 'green']));
      b.seat('beanbag', 'nook', 2, 10, 'up', pick(rnd, ['red', 'blue', 'yellow', 'green']));
      b.furn('plant_small', 3, 10, 'flower');
      b.furn('plant_tall', 1, 8, 'monstera');
      break;
    case 'print':
      b.furn('printer', 1, 10);
      b.furn('binder_shelf', 2, 10);
      b.furn('binder_shelf', 3, 10);
      b.furn('filing_cabinet', 4, 10);
      b.furn('trash_bin', 1, 9);
      break;
    case 'green':
      b.furn('plant_tall', 1, 10, 'palm');
      b.furn('floor_lamp', 2, 10);
      b.furn('plant_small', 3, 10, 'fern');
      b.seat('armchair', 'nook', 4, 10, 'up', 'up');
      break;
  }
  switch (variant.right) {
    case 'standdesk':
      b.furn('cafe_table', 12, 10);
      b.spot('stand', 11, 10, 'right');
      b.furn('plant_small', 14, 10, 'succulent');
      break;
    case 'stands':
      b.furn('filing_cabinet', 14, 10);
      b.furn('plant_small', 13, 10, 'fern');
      b.spot('stand', 11, 10, 'up');
      b.spot('stand', 12, 10, 'up');
      break;
    case 'green':
      b.furn('plant_tall', 14, 10, 'ficus');
      b.furn('floor_lamp', 13, 10);
      b.furn('plant_small', 12, 10, 'flower');
      b.seat('armchair', 'nook', 11, 10, 'up', 'up');
      break;
  }

  b.spot('stand', 9, 3, 'left');
  b.spot('stand', 1, 7, 'right');
  b.spot('stand', 13, 9, 'up');
  return b.area;
}
