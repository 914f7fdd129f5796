// The scene around the building: grass, trees, hedges, the sidewalk and the street, street
// lamps, the bench and the totem by the reception, and the building's shell with its empty
// lots. All of it is painted once per building size into one canvas; the facade decorations
// of each team-room slot are small canvases of their own, drawn while the slot's room is
// present.

import { STREET } from '../world/geometry';
import type { Car } from '../world/types';
import { BUILDING_HEIGHT, COLUMN_TILES, TILE } from '../world/types';
import { BoundedCache } from './cache';
import { hash2, makeSurface, rect, shade, type Ctx2D, type Surface } from './surface';

/** How far the scene reaches around the building (world pixels). */
export const MARGIN_LEFT = 112;
export const MARGIN_RIGHT = 112;
export const MARGIN_TOP = 96;
export const MARGIN_BOTTOM = 192;

export const GRASS = '#7fb069';
const GRASS_DARK = '#6fa05c';
const GRASS_LIGHT = '#8fc078';

/** Vertical layout of the front of the building, world pixels (the street is the world's). */
export const FRONT = {
  hedge: STREET.lawnTop + 4,
  sidewalkTop: STREET.sidewalkTop,
  sidewalkBottom: STREET.sidewalkBottom,
  streetTop: STREET.roadTop,
  centre: STREET.centreLine,
  streetBottom: STREET.roadBottom,
  farSidewalkBottom: STREET.roadBottom + 18,
} as const;

/** Where a car of a lane drives (the y of its wheels). */
export function laneY(lane: 0 | 1): number {
  return STREET.lanes[lane];
}

export interface StaticBase {
  canvas: Surface;
  x: number;
  y: number;
  /** Street lamps, for the night glow. */
  lamps: ReadonlyArray<{ x: number; y: number }>;
}

export function grassTile(): Surface {
  const { canvas, ctx } = makeSurface(32, 32);
  rect(ctx, GRASS, 0, 0, 32, 32);
  for (let i = 0; i < 40; i++) {
    const h = hash2(i, 7, 99);
    rect(ctx, i % 3 ? GRASS_DARK : GRASS_LIGHT, h % 32, (h >>> 8) % 32, 1, 1 + ((h >>> 16) % 2));
  }
  return canvas;
}

function tree(ctx: Ctx2D, x: number, y: number, v: number): void {
  // x, y: the foot of the trunk.
  rect(ctx, 'rgba(0,0,0,0.18)', x - 12, y - 3, 24, 5);
  rect(ctx, '#6a4a2a', x - 2, y - 14, 4, 14);
  const c = v % 2 ? '#3f8f4a' : '#4c9a52';
  rect(ctx, shade(c, -0.3), x - 13, y - 36, 26, 24);
  rect(ctx, c, x - 12, y - 38, 24, 24);
  rect(ctx, c, x - 9, y - 42, 18, 6);
  rect(ctx, shade(c, 0.2), x - 8, y - 38, 8, 6);
  rect(ctx, shade(c, 0.2), x + 2, y - 30, 5, 4);
  if (v % 3 === 0) {
    rect(ctx, '#e2604f', x - 5, y - 26, 2, 2);
    rect(ctx, '#e2604f', x + 6, y - 34, 2, 2);
  }
}

function pine(ctx: Ctx2D, x: number, y: number): void {
  rect(ctx, 'rgba(0,0,0,0.18)', x - 9, y - 3, 18, 4);
  rect(ctx, '#5a3c24', x - 2, y - 8, 4, 8);
  const c = '#2f6f44';
  for (let i = 0; i < 4; i++) {
    const w = 18 - i * 4;
    rect(ctx, shade(c, -0.2), x - w / 2, y - 14 - i * 9, w, 9);
    rect(ctx, c, x - w / 2 + 1, y - 15 - i * 9, w - 2, 7);
  }
  rect(ctx, shade(c, -0.2), x - 2, y - 46, 4, 4);
  rect(ctx, c, x - 1, y - 47, 2, 4);
}

function bush(ctx: Ctx2D, x: number, y: number, flowers: boolean, v: number): void {
  rect(ctx, '#3d7f44', x - 8, y - 9, 16, 9);
  rect(ctx, '#4c9a52', x - 7, y - 11, 14, 8);
  rect(ctx, '#62b06a', x - 5, y - 10, 5, 3);
  if (flowers) {
    const colors = ['#ff6f91', '#ffd34d', '#f4f4ee', '#b98cff'];
    for (let i = 0; i < 4; i++) rect(ctx, colors[(v + i) % 4]!, x - 6 + i * 4, y - 9 + ((i + v) % 3) * 2, 2, 2);
  }
}

function lamp(ctx: Ctx2D, x: number, y: number): void {
  rect(ctx, 'rgba(0,0,0,0.2)', x - 4, y - 1, 8, 3);
  rect(ctx, '#3c4049', x - 2, y - 3, 4, 3);
  rect(ctx, '#4a4f58', x - 1, y - 38, 2, 36);
  rect(ctx, '#4a4f58', x - 1, y - 38, 7, 2);
  rect(ctx, '#2a2d36', x + 3, y - 37, 6, 3);
  rect(ctx, '#fff2c0', x + 4, y - 34, 4, 1);
}

function bench(ctx: Ctx2D, x: number, y: number): void {
  rect(ctx, '#3c4049', x + 2, y - 5, 2, 5);
  rect(ctx, '#3c4049', x + 24, y - 5, 2, 5);
  rect(ctx, '#2a2630', x, y - 14, 28, 9);
  rect(ctx, '#b07a4a', x + 1, y - 13, 26, 3);
  rect(ctx, '#c08c5c', x + 1, y - 9, 26, 3);
}

function totem(ctx: Ctx2D, x: number, y: number): void {
  rect(ctx, 'rgba(0,0,0,0.2)', x - 7, y - 2, 14, 4);
  rect(ctx, '#2a2630', x - 6, y - 34, 12, 34);
  rect(ctx, '#2f3a52', x - 5, y - 33, 10, 32);
  rect(ctx, '#38bdf8', x - 5, y - 33, 10, 2);
  // A "P" for the building's name.
  rect(ctx, '#f4f4ee', x - 2, y - 27, 2, 10);
  rect(ctx, '#f4f4ee', x, y - 27, 3, 2);
  rect(ctx, '#f4f4ee', x + 2, y - 25, 1, 3);
  rect(ctx, '#f4f4ee', x, y - 23, 3, 2);
}

/** Paints the base for a building of `columns` columns; `present` holds the slots with a room. */
export function paintStaticBase(columns: number, present: ReadonlySet<number>): StaticBase {
  const bw = columns * COLUMN_TILES * TILE;
  const bh = BUILDING_HEIGHT;
  const x0 = -MARGIN_LEFT;
  const y0 = -MARGIN_TOP;
  const W = bw + MARGIN_LEFT + MARGIN_RIGHT;
  const H = bh + MARGIN_TOP + MARGIN_BOTTOM;
  const { canvas, ctx } = makeSurface(W, H);
  ctx.translate(-x0, -y0);
  const pattern = ctx.createPattern(grassTile() as CanvasImageSource, 'repeat');
  ctx.fillStyle = pattern ?? GRASS;
  ctx.fillRect(x0, y0, W, H);

  const lamps: Array<{ x: number; y: number }> = [];

  // Sidewalks and the street.
  const walkH = FRONT.sidewalkBottom - FRONT.sidewalkTop;
  rect(ctx, '#cfcac0', x0, FRONT.sidewalkTop, W, walkH);
  for (let x = x0; x < x0 + W; x += 16) rect(ctx, '#bdb7ab', x, FRONT.sidewalkTop, 1, walkH);
  rect(ctx, '#e0dbd1', x0, FRONT.sidewalkTop, W, 1);
  rect(ctx, '#9d988e', x0, FRONT.sidewalkBottom, W, FRONT.streetTop - FRONT.sidewalkBottom);
  rect(ctx, '#4a4d55', x0, FRONT.streetTop, W, FRONT.streetBottom - FRONT.streetTop);
  rect(ctx, '#55585f', x0, FRONT.streetTop + 2, W, 1);
  for (let x = Math.floor(x0 / 24) * 24; x < x0 + W; x += 24) rect(ctx, '#f2d46b', x, FRONT.centre - 1, 12, 2);
  rect(ctx, '#9d988e', x0, FRONT.streetBottom, W, 2);
  rect(ctx, '#cfcac0', x0, FRONT.streetBottom + 2, W, FRONT.farSidewalkBottom - FRONT.streetBottom - 2);
  for (let x = x0 + 8; x < x0 + W; x += 16) rect(ctx, '#bdb7ab', x, FRONT.streetBottom + 2, 1, FRONT.farSidewalkBottom - FRONT.streetBottom - 2);

  // The path from the sidewalk to the reception's side door.
  rect(ctx, '#d9d2c2', -34, 72, 22, FRONT.sidewalkTop - 72);
  rect(ctx, '#c4bcaa', -34, 72, 1, FRONT.sidewalkTop - 72);
  rect(ctx, '#c4bcaa', -13, 72, 1, FRONT.sidewalkTop - 72);
  rect(ctx, '#d9d2c2', -34, 72, 34, 20);

  // The shell: foundation, then the slab with the empty lots.
  rect(ctx, 'rgba(0,0,0,0.22)', -2, 2, bw + 8, bh + 6);
  rect(ctx, '#6d6a66', -4, -4, bw + 8, bh + 8);
  rect(ctx, '#a7a39b', 0, 0, bw, bh);
  for (let col = 2; col < columns; col++) {
    for (const north of [true, false]) {
      const slot = (col - 2) * 2 + (north ? 0 : 1);
      if (present.has(slot)) continue;
      const x = col * COLUMN_TILES * TILE;
      const y = north ? 0 : 17 * TILE;
      const w = COLUMN_TILES * TILE;
      const h = 12 * TILE;
      rect(ctx, '#b4afa5', x + 4, y + 4, w - 8, h - 8);
      for (let gx = x + 12; gx < x + w - 8; gx += 16) rect(ctx, '#aaa59b', gx, y + 6, 1, h - 12);
      for (let dx = x + 6; dx < x + w - 6; dx += 8) {
        rect(ctx, '#8d887e', dx, y + 4, 4, 1);
        rect(ctx, '#8d887e', dx, y + h - 5, 4, 1);
      }
      for (let dy = y + 6; dy < y + h - 6; dy += 8) {
        rect(ctx, '#8d887e', x + 4, dy, 1, 4);
        rect(ctx, '#8d887e', x + w - 5, dy, 1, 4);
      }
    }
  }

  // Behind the building: a row of trees and pines; at the sides, more.
  for (let x = x0 + 20, i = 0; x < x0 + W - 10; x += 44, i++) {
    const h = hash2(i, 3, columns);
    if (i % 3 === 1) pine(ctx, x + (h % 10), -46 - (h % 8));
    else tree(ctx, x + (h % 12), -50 - ((h >>> 4) % 10), i);
  }
  for (let y = 40, i = 0; y < bh; y += 56, i++) {
    if (y > 60 && y < 140) continue; // the reception's path and bench
    if (i % 2) pine(ctx, -70, y + 20);
    else tree(ctx, -76, y + 24, i);
    if (i % 2) tree(ctx, bw + 62, y + 26, i + 1);
    else pine(ctx, bw + 70, y + 22);
  }
  bush(ctx, -96, 80, true, 1);
  bush(ctx, bw + 96, 200, true, 2);

  // The bench and the totem by the reception.
  bench(ctx, -98, 118);
  totem(ctx, -50, 100);

  // Hedges with flowers along the front (only where no slot decoration goes).
  for (let x = -4, i = 0; x < bw + 4; x += 16, i++) {
    const col = Math.floor(x / (COLUMN_TILES * TILE));
    if (col >= 2 && present.has((col - 2) * 2 + 1)) continue;
    bush(ctx, x + 8, FRONT.hedge + 14, i % 2 === 0, i);
  }

  // Street lamps along the near sidewalk; trees beyond the street.
  for (let x = x0 + 56; x < x0 + W - 20; x += 176) {
    lamp(ctx, x, FRONT.sidewalkBottom - 3);
    lamps.push({ x: x + 6, y: FRONT.sidewalkBottom - 37 });
  }
  for (let x = x0 + 30, i = 0; x < x0 + W - 10; x += 52, i++) {
    const y = FRONT.farSidewalkBottom + 26 + (hash2(i, 9, 1) % 12);
    if (i % 4 === 2) pine(ctx, x, y);
    else if (i % 4 === 3) bush(ctx, x, y - 10, true, i);
    else tree(ctx, x, y, i);
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  return { canvas, x: x0, y: y0, lamps };
}

/**
 * The sidewalks and the street beyond the base's ends, for a view wider than the scene
 * (a narrow building seen whole on a wide screen): from x0 to x1, world pixels.
 */
export function drawStreetBeyond(ctx: Ctx2D, x0: number, x1: number): void {
  if (x1 <= x0) return;
  const w = x1 - x0;
  rect(ctx, '#cfcac0', x0, FRONT.sidewalkTop, w, FRONT.sidewalkBottom - FRONT.sidewalkTop);
  rect(ctx, '#e0dbd1', x0, FRONT.sidewalkTop, w, 1);
  rect(ctx, '#9d988e', x0, FRONT.sidewalkBottom, w, FRONT.streetTop - FRONT.sidewalkBottom);
  rect(ctx, '#4a4d55', x0, FRONT.streetTop, w, FRONT.streetBottom - FRONT.streetTop);
  rect(ctx, '#55585f', x0, FRONT.streetTop + 2, w, 1);
  ctx.fillStyle = '#f2d46b';
  for (let x = Math.floor(x0 / 24) * 24; x < x1; x += 24) ctx.fillRect(x, FRONT.centre - 1, 12, 2);
  rect(ctx, '#9d988e', x0, FRONT.streetBottom, w, 2);
  rect(ctx, '#cfcac0', x0, FRONT.streetBottom + 2, w, FRONT.farSidewalkBottom - FRONT.streetBottom - 2);
}

/** A team-room slot's decoration in front of (south slots) or behind (north slots) the building. */
export function paintSlotDecoration(slot: number): { canvas: Surface; x: number; y: number } {
  const col = 2 + Math.floor(slot / 2);
  const north = slot % 2 === 0;
  const w = COLUMN_TILES * TILE;
  const h = north ? 40 : 26;
  const { canvas, ctx } = makeSurface(w, h);
  const v = hash2(slot, 5, 77);
  if (north) {
    // Behind a north room: a small garden of its own (parasols, young trees or a flower
    // bed), always with bushes and flowers.
    const base = h - 2;
    bush(ctx, 14, base, true, v);
    bush(ctx, 30, base, false, v + 1);
    const kind = (v >>> 4) % 3;
    if (kind === 0) {
      for (const [i, px] of [70, 150].entries()) {
        const c = (v >>> (8 + i)) & 1 ? '#e2604f' : '#3f7fd8';
        rect(ctx, '#6d727c', px - 1, base - 20, 2, 20);
        rect(ctx, shade(c, -0.25), px - 12, base - 26, 24, 4);
        rect(ctx, c, px - 10, base - 30, 20, 5);
        rect(ctx, '#f4f4ee', px - 4, base - 30, 8, 5);
        rect(ctx, '#d9d4ca', px - 6, base - 8, 12, 3);
      }
    } else if (kind === 1) {
      for (const px of [66, 150]) {
        rect(ctx, '#6a4a2a', px - 1, base - 12, 3, 12);
        rect(ctx, '#3d7f44', px - 10, base - 32, 21, 20);
        rect(ctx, '#4c9a52', px - 9, base - 34, 19, 19);
        rect(ctx, '#62b06a', px - 6, base - 32, 6, 5);
      }
    } else {
      rect(ctx, '#7a5a3a', 56, base - 10, 110, 8);
      rect(ctx, '#8a6a48', 57, base - 9, 108, 6);
      const colors = ['#ff6f91', '#ffd34d', '#f4f4ee', '#b98cff', '#ff9f43'];
      for (let i = 0; i < 26; i++) rect(ctx, i % 3 ? '#4c9a52' : colors[(v + i) % colors.length]!, 59 + i * 4, base - 9 + (i % 2) * 2, 2, 2);
    }
    bush(ctx, 110 + (kind === 2 ? 70 : 0), base, true, v + 2);
    bush(ctx, 200, base, true, v + 3);
    bush(ctx, 236, base, false, v);
  } else {
    // In front of a south room: paving, a bench, a rock, flowers.
    rect(ctx, '#d9d2c2', 8, 2, w - 16, h - 6);
    for (let x = 8; x < w - 8; x += 12) rect(ctx, '#c4bcaa', x, 2, 1, h - 6);
    rect(ctx, '#c4bcaa', 8, Math.floor(h / 2), w - 16, 1);
    bench(ctx, 40, h - 6);
    bench(ctx, 180, h - 6);
    rect(ctx, '#8b8f98', 120, h - 12, 14, 8);
    rect(ctx, '#a4a8b0', 122, h - 13, 8, 4);
    bush(ctx, 96, h - 3, true, v);
    bush(ctx, 156, h - 3, true, v + 1);
    bush(ctx, 232, h - 3, true, v + 2);
  }
  const x = col * w;
  const y = north ? -h - 2 : FRONT.hedge;
  return { canvas, x, y };
}

const CAR_COLORS_SHADE = new Map<string, string>();

/** A car seen from the side and a little from above, facing right; flipped for the other way. */
export function paintCar(kind: Car['kind'], color: string, direction: 1 | -1): Surface {
  const van = kind === 'van';
  const w = van ? 50 : 46;
  const h = van ? 28 : 24;
  const { canvas, ctx } = makeSurface(w, h);
  if (direction < 0) {
    ctx.translate(w, 0);
    ctx.scale(-1, 1);
  }
  const body = kind === 'taxi' ? '#f2c14e' : color;
  let dark = CAR_COLORS_SHADE.get(body);
  if (!dark) {
    dark = shade(body, -0.3);
    CAR_COLORS_SHADE.set(body, dark);
  }
  const light = shade(body, 0.25);
  const glass = '#9fd0f0';
  const line = '#2a2630';
  // Shadow, then the lower body.
  rect(ctx, 'rgba(0,0,0,0.25)', 2, h - 4, w - 4, 4);
  rect(ctx, line, 1, h - 14, w - 2, 10);
  rect(ctx, body, 2, h - 13, w - 4, 7);
  rect(ctx, dark, 2, h - 7, w - 4, 2);
  rect(ctx, light, 3, h - 13, w - 6, 1);
  if (van) {
    rect(ctx, line, 2, 1, w - 8, h - 14);
    rect(ctx, body, 3, 2, w - 10, h - 15);
    rect(ctx, light, 3, 2, w - 10, 2);
    rect(ctx, line, w - 7, 6, 6, h - 19);
    rect(ctx, glass, w - 8, 5, 5, 7);
    rect(ctx, glass, 24, 5, 12, 6);
    rect(ctx, dark, 20, 5, 1, h - 14);
  } else {
    rect(ctx, line, 10, 3, 24, h - 16);
    rect(ctx, line, 34, 6, 6, h - 19);
    rect(ctx, body, 11, 4, 22, h - 17);
    rect(ctx, glass, 13, 5, 8, 5);
    rect(ctx, glass, 23, 5, 9, 5);
    rect(ctx, glass, 33, 7, 5, 4);
    rect(ctx, dark, 22, 5, 1, 6);
  }
  if (kind === 'taxi') {
    rect(ctx, line, 17, 0, 10, 4);
    rect(ctx, '#f4f4ee', 18, 1, 8, 2);
    for (let x = 4; x < w - 4; x += 4) rect(ctx, '#2a2630', x, h - 10, 2, 1);
  }
  // Wheels.
  for (const x of [7, w - 15]) {
    rect(ctx, '#1d1f24', x, h - 8, 8, 7);
    rect(ctx, '#8a8f98', x + 2, h - 6, 4, 3);
  }
  rect(ctx, '#fff2c0', w - 3, h - 12, 2, 3);
  rect(ctx, '#d2483e', 1, h - 12, 2, 3);
  if (direction < 0) ctx.setTransform(1, 0, 0, 1, 0, 0);
  return canvas;
}

export class CarSprites {
  private readonly cache = new BoundedCache<Surface>(200);

  sprite(car: Car): Surface {
    return this.cache.get(`${car.kind}|${car.color}|${car.direction}`, () => paintCar(car.kind, car.color, car.direction));
  }

  stats() {
    return this.cache.stats();
  }
}
