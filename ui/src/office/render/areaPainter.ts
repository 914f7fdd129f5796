// Paints an area's floors, rugs, walls and the wall items that never change into one
// canvas, so that a frame draws each area with a single image.

import type { Area, FloorPatch, Rug, TileRect, Wall, WallStyle } from '../world/types';
import { TILE } from '../world/types';
import { makeSurface, hash2, mix, rect, shade, type Ctx2D, type Surface } from './surface';
import { isDynamicWallItem, wallItemBox, type WallItemSprites } from './wallItems';

const FLOOR_PALETTE: Record<FloorPatch['kind'], [string, string]> = {
  marble: ['#e9e6e0', '#d9d4cc'],
  tile_white: ['#f1f4f6', '#d5dde3'],
  tile_check: ['#f0ece4', '#c9d3dc'],
  wood: ['#c08c5c', '#a8764a'],
  concrete: ['#c9c9c4', '#b5b5af'],
};

export interface AreaPicture {
  canvas: Surface;
  /** World pixels of the canvas's top-left corner. */
  x: number;
  y: number;
}

/** The rectangle (tiles) every drawn part of the area lies in. */
export function areaBounds(area: Area): TileRect {
  let x0 = area.rect.x;
  let y0 = area.rect.y;
  let x1 = area.rect.x + area.rect.w;
  let y1 = area.rect.y + area.rect.h;
  const grow = (r: TileRect): void => {
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.w);
    y1 = Math.max(y1, r.y + r.h);
  };
  for (const f of area.floors) grow(f.rect);
  for (const w of area.walls) grow(w.rect);
  return { x: Math.floor(x0), y: Math.floor(y0), w: Math.ceil(x1) - Math.floor(x0), h: Math.ceil(y1) - Math.floor(y0) };
}

export function paintArea(area: Area, wallItems: WallItemSprites): AreaPicture {
  const b = areaBounds(area);
  const { canvas, ctx } = makeSurface(b.w * TILE, b.h * TILE);
  const ox = b.x * TILE;
  const oy = b.y * TILE;
  for (const floor of area.floors) paintFloor(ctx, floor, ox, oy);
  for (const rug of area.rugs) paintRug(ctx, rug, ox, oy);
  for (const wall of area.walls) paintWall(ctx, wall, ox, oy);
  const items = [...area.wallItems].sort((a, c) => a.order - c.order);
  for (const item of items) {
    if (isDynamicWallItem(item.kind)) continue;
    const box = wallItemBox(item);
    ctx.drawImage(wallItems.sprite(item, 0), Math.round(box.x - ox), Math.round(box.y - oy));
  }
  return { canvas, x: ox, y: oy };
}

export function paintFloor(ctx: Ctx2D, floor: FloorPatch, ox: number, oy: number): void {
  const [a, b] = FLOOR_PALETTE[floor.kind];
  const main = floor.tints[0] ?? a;
  const second = floor.tints[1] ?? (floor.tints[0] ? shade(floor.tints[0], -0.08) : b);
  const x0 = Math.round(floor.rect.x * TILE - ox);
  const y0 = Math.round(floor.rect.y * TILE - oy);
  const w = Math.round(floor.rect.w * TILE);
  const h = Math.round(floor.rect.h * TILE);
  rect(ctx, main, x0, y0, w, h);
  const seed = floor.seed | 0;
  const tilesX = Math.ceil(floor.rect.w);
  const tilesY = Math.ceil(floor.rect.h);
  switch (floor.kind) {
    case 'marble': {
      const line = shade(main, -0.06);
      const vein = mix(main, second, 0.8);
      const light = shade(main, 0.04);
      for (let ty = 0; ty < tilesY; ty++) {
        for (let tx = 0; tx < tilesX; tx++) {
          const hsh = hash2(tx, ty, seed);
          const px = x0 + tx * TILE;
          const py = y0 + ty * TILE;
          if (hsh & 1) rect(ctx, light, px, py, TILE, TILE);
          rect(ctx, line, px, py + TILE - 1, TILE, 1);
          rect(ctx, line, px + TILE - 1, py, 1, TILE);
          if ((hsh >>> 3) % 3 === 0) {
            const vx = (hsh >>> 5) % 12;
            rect(ctx, vein, px + vx, py + 3, 3, 1);
            rect(ctx, vein, px + vx + 2, py + 4, 2, 1);
            rect(ctx, vein, px + vx + 3, py + 5, 1, 2);
          }
        }
      }
      break;
    }
    case 'tile_white': {
      for (let ty = 0; ty < tilesY * 2; ty++) rect(ctx, second, x0, y0 + ty * 8 + 7, w, 1);
      for (let tx = 0; tx < tilesX * 2; tx++) rect(ctx, second, x0 + tx * 8 + 7, y0, 1, h);
      break;
    }
    case 'tile_check': {
      for (let ty = 0; ty < tilesY * 2; ty++) {
        for (let tx = (ty & 1); tx < tilesX * 2; tx += 2) rect(ctx, second, x0 + tx * 8, y0 + ty * 8, 8, 8);
      }
      break;
    }
    case 'wood': {
      const seam = shade(main, -0.22);
      const alt = mix(main, second, 0.5);
      const grainColor = shade(main, 0.08);
      for (let row = 0; row < tilesY * 4; row++) {
        const py = y0 + row * 4;
        rect(ctx, seam, x0, py + 3, w, 1);
        if (row % 2) rect(ctx, alt, x0, py, w, 3);
        const off = (hash2(row, 0, seed) % 24) | 0;
        for (let px = x0 - off; px < x0 + w; px += 24) if (px > x0) rect(ctx, seam, px, py, 1, 3);
        const grain = hash2(row, 1, seed) % w;
        rect(ctx, grainColor, x0 + grain, py + 1, 5, 1);
      }
      break;
    }
    case 'concrete': {
      const fleck = shade(main, 0.06);
      const joint = shade(main, -0.07);
      for (let ty = 0; ty < tilesY; ty++) {
        for (let tx = 0; tx < tilesX; tx++) {
          const hsh = hash2(tx, ty, seed);
          const px = x0 + tx * TILE;
          const py = y0 + ty * TILE;
          rect(ctx, second, px + (hsh % 14), py + ((hsh >>> 4) % 14), 1, 1);
          rect(ctx, fleck, px + ((hsh >>> 8) % 14), py + ((hsh >>> 12) % 14), 2, 1);
          if (tx % 4 === 3) rect(ctx, joint, px + TILE - 1, py, 1, TILE);
        }
      }
      break;
    }
  }
}

export function paintRug(ctx: Ctx2D, rug: Rug, ox: number, oy: number): void {
  const x = Math.round(rug.rect.x * TILE - ox);
  const y = Math.round(rug.rect.y * TILE - oy);
  const w = Math.round(rug.rect.w * TILE);
  const h = Math.round(rug.rect.h * TILE);
  const border = shade(rug.color, -0.2);
  rect(ctx, border, x, y, w, h);
  rect(ctx, rug.color, x + 2, y + 2, w - 4, h - 4);
  const inner = shade(rug.color, 0.1);
  const style = (rug.seed >>> 0) % 3;
  if (style === 0) {
    rect(ctx, inner, x + 4, y + 4, w - 8, 1);
    rect(ctx, inner, x + 4, y + h - 5, w - 8, 1);
    rect(ctx, inner, x + 4, y + 4, 1, h - 8);
    rect(ctx, inner, x + w - 5, y + 4, 1, h - 8);
  } else if (style === 1) {
    for (let sy = y + 5; sy < y + h - 4; sy += 6) rect(ctx, inner, x + 4, sy, w - 8, 2);
  } else {
    for (let sy = y + 4; sy < y + h - 5; sy += 6) for (let sx = x + 4 + ((sy - y) % 12 === 4 ? 0 : 3); sx < x + w - 5; sx += 6) rect(ctx, inner, sx, sy, 2, 2);
  }
}

function facePattern(ctx: Ctx2D, style: WallStyle, x: number, y: number, w: number, h: number): void {
  const base = style.exterior ? shade(style.base, -0.06) : style.base;
  rect(ctx, base, x, y, w, h);
  switch (style.pattern) {
    case 'stripes': {
      const s = shade(base, -0.05);
      for (let sx = x; sx < x + w; sx += 8) rect(ctx, s, sx, y, 4, h);
      break;
    }
    case 'wood_panel': {
      const ph = Math.floor(h * 0.55);
      rect(ctx, style.trim, x, y + h - ph, w, ph);
      rect(ctx, shade(style.trim, 0.15), x, y + h - ph, w, 1);
      const seam = shade(style.trim, -0.15);
      for (let sx = x + 3; sx < x + w; sx += 12) rect(ctx, seam, sx, y + h - ph + 2, 1, ph - 2);
      break;
    }
    case 'brick': {
      const mortar = shade(base, 0.12);
      const brick = shade(style.trim, 0.25);
      rect(ctx, brick, x, y, w, h);
      for (let row = 0; row * 5 < h; row++) {
        rect(ctx, mortar, x, y + row * 5 + 4, w, 1);
        for (let sx = x + (row % 2 ? 4 : 0); sx < x + w; sx += 10) rect(ctx, mortar, sx, y + row * 5, 1, 4);
      }
      break;
    }
    case 'tiles': {
      const line = shade(style.trim, 0.35);
      for (let sy = y + 7; sy < y + h; sy += 8) rect(ctx, line, x, sy, w, 1);
      for (let sx = x + 7; sx < x + w; sx += 8) rect(ctx, line, sx, y, 1, h);
      break;
    }
    case 'marble': {
      const vein = shade(base, -0.1);
      for (let sx = x; sx < x + w; sx += 11) {
        rect(ctx, vein, sx + 2, y + 4, 3, 1);
        rect(ctx, vein, sx + 4, y + 5, 2, 1);
        rect(ctx, vein, sx + 6, y + 11, 3, 1);
      }
      break;
    }
    case 'glass': {
      rect(ctx, 'rgba(160, 205, 230, 1)', x, y, w, h);
      rect(ctx, '#cfe8f4', x, y, w, 3);
      for (let sx = x; sx < x + w; sx += 16) {
        rect(ctx, style.trim, sx, y, 2, h);
        rect(ctx, 'rgba(255,255,255,0.55)', sx + 4, y + 4, 2, Math.max(2, h - 10));
      }
      break;
    }
    case 'plain':
      rect(ctx, shade(base, -0.04), x, y + Math.floor(h * 0.6), w, 1);
      break;
  }
}

/** The segments of [from, to) that are not doorways. */
function solidSpans(from: number, to: number, doorways: Wall['doorways']): Array<[number, number]> {
  const cuts = [...doorways].sort((a, b) => a.from - b.from);
  const spans: Array<[number, number]> = [];
  let at = from;
  for (const d of cuts) {
    if (d.to <= at || d.from >= to) continue;
    if (d.from > at) spans.push([at, d.from]);
    at = Math.max(at, d.to);
  }
  if (at < to) spans.push([at, to]);
  return spans;
}

export function paintWall(ctx: Ctx2D, wall: Wall, ox: number, oy: number): void {
  const r = wall.rect;
  const px = (t: number): number => Math.round(t * TILE);
  const top = shade(wall.style.trim, -0.1);
  const dark = shade(wall.style.trim, -0.35);
  if (wall.kind === 'cap') {
    for (const [a, b] of solidSpans(r.y, r.y + r.h, wall.doorways)) {
      const x = px(r.x) - ox;
      const y = px(a) - oy;
      const w = px(r.w);
      const h = px(b) - px(a);
      rect(ctx, dark, x, y, w, h);
      rect(ctx, top, x + 1, y, w - 2, h);
      rect(ctx, shade(top, 0.15), x + 1, y, 1, h);
    }
    return;
  }
  for (const [a, b] of solidSpans(r.x, r.x + r.w, wall.doorways)) {
    const x = px(a) - ox;
    const w = px(b) - px(a);
    const y = px(r.y) - oy;
    const h = px(r.h);
    if (wall.kind === 'face') {
      facePattern(ctx, wall.style, x, y, w, h);
      // Cap on top, baseboard and a touch of shadow on the floor below.
      rect(ctx, top, x, y, w, 3);
      rect(ctx, dark, x, y + 3, w, 1);
      rect(ctx, shade(wall.style.trim, -0.2), x, y + h - 2, w, 2);
    } else {
      // A front wall seen from above: mostly its top, with a sliver of its face.
      const capH = Math.max(2, Math.min(h - 2, Math.round(h * 0.45)));
      if (wall.style.pattern === 'glass') {
        rect(ctx, 'rgba(170, 210, 232, 1)', x, y, w, h);
        rect(ctx, wall.style.trim, x, y, w, 2);
        rect(ctx, wall.style.trim, x, y + h - 2, w, 2);
        for (let sx = x; sx < x + w; sx += 16) rect(ctx, wall.style.trim, sx, y, 1, h);
      } else {
        rect(ctx, dark, x, y, w, h);
        rect(ctx, top, x, y + 1, w, capH - 1);
        facePattern(ctx, wall.style, x, y + capH, w, h - capH - 1);
      }
    }
  }
  // Door jambs on both sides of each doorway.
  for (const d of wall.doorways) {
    if (d.to <= r.x || d.from >= r.x + r.w) continue;
    const y = px(r.y) - oy;
    const h = px(r.h);
    rect(ctx, dark, px(d.from) - ox - 1, y, 2, h);
    rect(ctx, dark, px(d.to) - ox - 1, y, 2, h);
  }
}
