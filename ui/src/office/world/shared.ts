// The building's fixed rooms: reception with the elevators, restrooms, kitchen and lounge,
// and the corridor that joins them to the team rooms.

import { AreaBuilder } from './builder';
import {
  AREA_CORRIDOR, AREA_KITCHEN, AREA_LOUNGE, AREA_RECEPTION, AREA_RESTROOMS, COLUMN_TILES,
  CORRIDOR_ROWS, CORRIDOR_TOP, ROOM_H, ROOM_W, SOUTH_TOP,
} from './geometry';
import type { Area, WallStyle } from './types';

const NEUTRAL_ACCENT = '#3f7fd8';
export const ENGINE_NAME = 'Pellora';

const style = (base: string, trim: string, pattern: WallStyle['pattern'], exterior = false): WallStyle => ({
  base, trim, pattern, exterior,
});

/** Back wall (two rows), side caps and the front wall of a north room; doorway in the front. */
function northShell(b: AreaBuilder, wall: WallStyle, front: WallStyle, doorway: [number, number] | null): void {
  b.wall('face', 0, 0, ROOM_W, 2, wall);
  b.wall('cap', 0, 0, 1, ROOM_H, wall);
  b.wall('cap', ROOM_W - 1, 0, 1, ROOM_H, wall);
  if (doorway) b.wall('south', 0, ROOM_H - 1, ROOM_W, 1, front, [doorway]);
}

/** A south room: the doorway is in the back wall (towards the corridor), the front is outside. */
function southShell(b: AreaBuilder, wall: WallStyle, doorway: [number, number], exterior: WallStyle): void {
  b.wall('face', 0, 0, ROOM_W, 2, wall, [doorway]);
  b.wall('cap', 0, 0, 1, ROOM_H, wall);
  b.wall('cap', ROOM_W - 1, 0, 1, ROOM_H, wall);
  b.wall('south', 0, ROOM_H - 1, ROOM_W, 1, exterior);
}

const EXTERIOR = style('#d9d4ca', '#8c8478', 'brick', true);

export function buildReception(): Area {
  const b = new AreaBuilder(AREA_RECEPTION, 'reception', { x: 0, y: 0, w: ROOM_W, h: ROOM_H }, NEUTRAL_ACCENT);
  const wall = style('#e9e5dc', '#a88e6c', 'wood_panel');
  b.floor('marble', b.r(0, 0, ROOM_W, ROOM_H), 1101);
  northShell(b, wall, wall, null);
  b.rug(8, 7, 6, 3, '#7a3b3b', 1102);
  b.rug(2, 3, 6, 3, '#3b4a7a', 1103);
  // Elevators are centred at 3 and 6.5; the spot in front of each is where people step out.
  b.item('elevator', 3, 0, 'back');
  b.item('elevator', 6.5, 0, 'back');
  b.spot('elevator', 2, 2, 'up', { ox: 0.5 });
  b.spot('elevator', 6, 2, 'up');
  const sign = b.item('sign', 11, 0, 'back');
  b.area.sign = { text: ENGINE_NAME, rect: { x: sign.x, y: sign.y, w: sign.width, h: 1 } };
  b.item('clock', 8.5, 0, 'back');
  b.item('painting', 14, 0, 'back');
  b.furn('plant_tall', 1, 2, 'palm');
  b.furn('plant_tall', 14, 2, 'ficus');
  b.furn('plant_small', 14, 10, 'fern');
  b.furn('reception_desk', 9, 5);
  b.furn('filing_cabinet', 12, 5);
  b.furn('plant_small', 8, 5, 'succulent');
  b.furn('coffee_table', 11, 8);
  b.seat('armchair', 'armchair', 10, 8, 'right', 'right');
  b.seat('armchair', 'armchair', 13, 8, 'left', 'left');
  b.seat('bench', 'bench', 2, 7, 'down');
  b.furn('water_cooler', 1, 7);
  b.spot('water', 1, 8, 'up');
  // Glass along the corridor, open in the middle.
  for (let x = 1; x < 15; x++) if (x < 6 || x > 9) b.furn('glass_partition', x, ROOM_H - 1, 'h');
  b.talk(6, 9, `${AREA_RECEPTION}:talk`);
  b.walk(1, 2, 14, 10);
  b.area.door = b.r(6, ROOM_H - 1, 4, 1);
  return b.area;
}

export function buildRestrooms(): Area {
  const b = new AreaBuilder(AREA_RESTROOMS, 'restrooms', { x: 0, y: SOUTH_TOP, w: ROOM_W, h: ROOM_H }, NEUTRAL_ACCENT);
  const wall = style('#dce8ee', '#8fb0c0', 'tiles');
  b.floor('tile_white', b.r(0, 0, ROOM_W, ROOM_H), 1201);
  southShell(b, wall, [7, 9], EXTERIOR);
  for (let i = 0; i < 3; i++) {
    b.item('mirror', 2.5 + i, 0, 'back');
    const sink = b.furn('sink', 2 + i, 2);
    b.spot('sink', 2 + i, 3, 'up', { furniture: sink });
  }
  for (const x of [9, 11, 13]) {
    const stall = b.furn('toilet_stall', x, 2);
    b.spot('stall', x, 4, 'up', { furniture: stall, ox: 0.5 });
  }
  b.seat('bench', 'bench', 3, 9, 'up');
  b.furn('plant_tall', 1, 10, 'monstera');
  b.furn('plant_small', 14, 10, 'fern');
  b.furn('trash_bin', 5, 2);
  b.furn('trash_bin', 14, 6);
  b.item('poster', 5.5, 0, 'back', 'cat');
  b.walk(1, 2, 14, 9);
  b.walk(7, 0, 2, 2);
  b.area.door = b.r(7, 0, 2, 2);
  return b.area;
}

export function buildKitchen(): Area {
  const x0 = COLUMN_TILES;
  const b = new AreaBuilder(AREA_KITCHEN, 'kitchen', { x: x0, y: 0, w: ROOM_W, h: ROOM_H }, NEUTRAL_ACCENT);
  const wall = style('#f1ece2', '#b59a76', 'tiles');
  b.floor('tile_check', b.r(0, 0, ROOM_W, ROOM_H), 1301);
  northShell(b, wall, wall, [7, 9]);
  // The splash wall behind the counter run.
  b.wall('face', 1, 0, 10, 2, style('#ece8e2', '#9c948a', 'marble'));
  const fridge = b.furn('fridge', 1, 2);
  b.spot('fridge', 1, 3, 'up', { furniture: fridge });
  b.furn('counter', 2, 2, 'drawers');
  b.furn('counter', 3, 2, 'plain');
  const sink = b.furn('counter_sink', 4, 2);
  b.spot('sink', 4, 3, 'up', { furniture: sink });
  for (const x of [5, 6]) {
    const machine = b.furn('coffee_machine', x, 2);
    b.spot('coffee', x, 3, 'up', { furniture: machine });
  }
  b.furn('microwave', 7, 2);
  b.furn('counter', 8, 2, 'plain');
  const vending = b.furn('vending_machine', 9, 2);
  b.spot('snack', 9, 3, 'up', { furniture: vending });
  const cooler = b.furn('water_cooler', 10, 2);
  b.spot('water', 10, 3, 'up', { furniture: cooler });
  b.item('window', 12.5, 0, 'back');
  b.item('window', 14.5, 0, 'back');
  b.spot('window', 12, 2, 'up');
  b.spot('window', 14, 2, 'up');
  b.item('shelf_wall', 3, 0, 'back');
  b.item('poster', 8.5, 0, 'back', 'coffee');
  // Two meeting tables side by side, six chairs along each side.
  b.furn('meeting_table', 2, 5);
  b.furn('meeting_table', 5, 5);
  for (let x = 2; x < 8; x++) {
    b.seat('cafe_chair', 'cafe_seat', x, 4, 'down', 'down');
    b.seat('cafe_chair', 'cafe_seat', x, 7, 'up', 'up');
  }
  for (const y of [5, 8]) {
    b.furn('cafe_table', 11, y);
    b.seat('cafe_chair', 'cafe_seat', 10, y, 'right', 'right');
    b.seat('cafe_chair', 'cafe_seat', 12, y, 'left', 'left');
  }
  b.talk(4, 9, `${AREA_KITCHEN}:talk`);
  b.furn('plant_small', 14, 10, 'flower');
  b.walk(1, 2, 14, 9);
  b.walk(7, ROOM_H - 1, 2, 1);
  b.area.door = b.r(7, ROOM_H - 1, 2, 1);
  return b.area;
}

export function buildLounge(): Area {
  const x0 = COLUMN_TILES;
  const b = new AreaBuilder(AREA_LOUNGE, 'lounge', { x: x0, y: SOUTH_TOP, w: ROOM_W, h: ROOM_H }, NEUTRAL_ACCENT);
  const wall = style('#e6e1d8', '#8a7a66', 'plain');
  b.floor('wood', b.r(0, 0, ROOM_W, ROOM_H), 1401);
  southShell(b, wall, [7, 10], EXTERIOR);
  // Part of the back wall is glass, looking into the corridor.
  b.wall('face', 10, 0, 5, 2, style('#cfe3ee', '#7b8f9c', 'glass'));
  b.item('tv', 4.5, 0, 'back');
  b.furn('coffee_table', 4, 4);
  b.seat('sofa', 'sofa', 3, 6, 'up', 'up');
  b.seat('armchair', 'armchair', 3, 4, 'right', 'right');
  b.seat('armchair', 'armchair', 6, 4, 'left', 'left');
  b.furn('pingpong_table', 10, 6);
  b.spot('pingpong', 9, 6, 'right', { oy: 0.5, group: `${AREA_LOUNGE}:pingpong`, side: 0 });
  b.spot('pingpong', 13, 6, 'left', { oy: 0.5, group: `${AREA_LOUNGE}:pingpong`, side: 1 });
  b.spot('watch', 10, 9, 'up');
  b.spot('watch', 12, 9, 'up');
  for (const x of [13, 14]) {
    const arcade = b.furn('arcade', x, 2);
    b.spot('arcade', x, 3, 'up', { furniture: arcade });
  }
  const shelf = b.furn('bookshelf', 10, 2);
  b.spot('shelf', 10, 3, 'up', { furniture: shelf, ox: 0.5 });
  b.seat('beanbag', 'beanbag', 2, 9, 'up', 'red');
  b.seat('beanbag', 'beanbag', 3, 10, 'up', 'blue');
  b.seat('beanbag', 'beanbag', 5, 9, 'up', 'yellow');
  b.furn('printer', 14, 10);
  b.furn('floor_lamp', 1, 2);
  b.furn('plant_tall', 1, 10, 'ficus');
  b.furn('plant_small', 14, 8, 'succulent');
  b.talk(7, 8, `${AREA_LOUNGE}:talk`);
  b.walk(1, 2, 14, 9);
  b.walk(7, 0, 3, 2);
  b.area.door = b.r(7, 0, 3, 2);
  return b.area;
}

/** The corridor across all columns, with its props repeating per column. */
export function buildCorridor(columns: number): Area {
  const width = columns * COLUMN_TILES;
  const b = new AreaBuilder(AREA_CORRIDOR, 'corridor', { x: 0, y: CORRIDOR_TOP, w: width, h: CORRIDOR_ROWS }, NEUTRAL_ACCENT);
  b.floor('concrete', b.r(0, 0, width, CORRIDOR_ROWS), 1501);
  for (let y = 0; y < CORRIDOR_ROWS; y++) {
    b.furn('glass_partition', 0, y, y === CORRIDOR_ROWS - 1 ? 'end' : 'v');
    b.furn('glass_partition', width - 1, y, y === CORRIDOR_ROWS - 1 ? 'end' : 'v');
  }
  for (let c = 0; c < columns; c++) {
    const ox = c * COLUMN_TILES;
    if (c === 0) {
      b.furn('plant_tall', ox + 2, 0, 'palm');
      b.furn('plant_small', ox + 13, CORRIDOR_ROWS - 1, 'flower');
    } else if (c === 1 || c % 2 === 1) {
      b.seat('bench', 'bench', ox + 2, 0, 'down');
      b.furn('plant_tall', ox + 13, CORRIDOR_ROWS - 1, c === 1 ? 'monstera' : 'ficus');
    } else {
      const cooler = b.furn('water_cooler', ox + 2, 0);
      b.spot('water', ox + 2, 1, 'up', { furniture: cooler });
      b.furn('plant_small', ox + 13, CORRIDOR_ROWS - 1, 'fern');
    }
    if (c >= 2 && c % 2 === 0) b.furn('plant_tall', ox, CORRIDOR_ROWS - 1, 'bonsai');
    b.rug(ox + 3.5, 1.25, 5, 2.5, c % 2 === 0 ? '#6b7a8f' : '#8f7a6b', 1600 + c);
    b.talk(ox + 5, 2, `${AREA_CORRIDOR}:talk:${c}`);
  }
  b.walk(1, 0, width - 2, CORRIDOR_ROWS);
  return b.area;
}
