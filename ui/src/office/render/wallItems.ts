// Wall item painters: what hangs on the walls. Windows are painted as a frame with a clear
// pane, so that the sky can be filled behind them each frame; the TV's programme, the light
// switch and the elevator doors come in states that are each cached.

import type { WallItem, WallItemKind } from '../world/types';
import { TILE } from '../world/types';
import { BoundedCache } from './cache';
import { makeSurface, rect, shade, type Ctx2D, type Surface } from './surface';

const OUTLINE = '#2a2630';

/** Height in pixels and the top's distance below the item's wall row. */
const SHAPE: Readonly<Record<WallItemKind, { h: number; top: number }>> = {
  whiteboard: { h: 18, top: 6 },
  window: { h: 18, top: 6 },
  clock: { h: 10, top: 5 },
  poster: { h: 16, top: 6 },
  painting: { h: 14, top: 7 },
  tv: { h: 17, top: 6 },
  light_switch: { h: 7, top: 14 },
  elevator: { h: 30, top: 2 },
  door_frame: { h: 30, top: 2 },
  sign: { h: 13, top: 2 },
  mirror: { h: 16, top: 6 },
  shelf_wall: { h: 10, top: 9 },
};

/** Where an item is drawn, in world pixels. Front-mounted items sit on the low front wall. */
export function wallItemBox(item: Pick<WallItem, 'kind' | 'x' | 'y' | 'width' | 'mount'>): { x: number; y: number; w: number; h: number } {
  const s = SHAPE[item.kind];
  const w = Math.max(0.5, item.width) * TILE;
  if (item.mount === 'front') {
    if (item.kind === 'sign') return { x: item.x * TILE, y: item.y * TILE + 1, w, h: 14 };
    const h = Math.min(s.h, 8);
    return { x: item.x * TILE, y: item.y * TILE + 2, w, h };
  }
  return { x: item.x * TILE, y: item.y * TILE + s.top, w, h: s.h };
}

/** The glass of a window inside its box (for the sky behind it). */
export function windowPane(box: { x: number; y: number; w: number; h: number }): { x: number; y: number; w: number; h: number } {
  return { x: box.x + 2, y: box.y + 2, w: box.w - 4, h: box.h - 5 };
}

/** Items whose picture changes; the rest are painted into the walls once. */
export function isDynamicWallItem(kind: WallItemKind): boolean {
  return kind === 'window' || kind === 'tv' || kind === 'light_switch' || kind === 'elevator';
}

const POSTERS: Record<string, (ctx: Ctx2D, w: number, h: number) => void> = {
  code: (ctx, w) => {
    rect(ctx, '#1d2633', 1, 1, w - 2, 14);
    rect(ctx, '#7fe3a0', 3, 4, 6, 1);
    rect(ctx, '#7fd0ff', 5, 7, 6, 1);
    rect(ctx, '#ffd37f', 3, 10, 4, 1);
  },
  coffee: (ctx, w) => {
    rect(ctx, '#f2e3c8', 1, 1, w - 2, 14);
    rect(ctx, '#f4f4ee', 4, 6, 7, 6);
    rect(ctx, '#6b3f24', 4, 6, 7, 2);
    rect(ctx, '#c9b9a4', 11, 7, 2, 3);
    rect(ctx, '#b0a090', 6, 3, 1, 2);
  },
  rocket: (ctx, w) => {
    rect(ctx, '#2c3a78', 1, 1, w - 2, 14);
    rect(ctx, '#e9ecef', 7, 3, 3, 7);
    rect(ctx, '#d2483e', 7, 2, 3, 2);
    rect(ctx, '#ffd34d', 7, 10, 3, 3);
    rect(ctx, '#ffffff', 3, 5, 1, 1);
    rect(ctx, '#ffffff', 12, 11, 1, 1);
  },
  cat: (ctx, w) => {
    rect(ctx, '#ffd9e6', 1, 1, w - 2, 14);
    rect(ctx, '#8a8f98', 4, 6, 8, 6);
    rect(ctx, '#8a8f98', 4, 4, 2, 2);
    rect(ctx, '#8a8f98', 10, 4, 2, 2);
    rect(ctx, '#2a2230', 6, 8, 1, 1);
    rect(ctx, '#2a2230', 9, 8, 1, 1);
  },
  bug: (ctx, w) => {
    rect(ctx, '#e9f4e4', 1, 1, w - 2, 14);
    rect(ctx, '#3c8a46', 6, 5, 5, 7);
    rect(ctx, '#2a2230', 7, 3, 3, 2);
    rect(ctx, '#2a2230', 4, 7, 9, 1);
    rect(ctx, '#2a2230', 4, 10, 9, 1);
  },
  ship_it: (ctx, w) => {
    rect(ctx, '#d2eaff', 1, 1, w - 2, 14);
    rect(ctx, '#3f78d0', 1, 11, w - 2, 4);
    rect(ctx, '#c8443c', 4, 8, 8, 3);
    rect(ctx, '#f4f4ee', 7, 3, 1, 5);
    rect(ctx, '#f4f4ee', 8, 4, 3, 3);
  },
};

function paintWallItem(item: Pick<WallItem, 'kind' | 'variant' | 'width' | 'mount' | 'x' | 'y'>, state: number, frame: number): Surface {
  const box = wallItemBox(item);
  const w = Math.ceil(box.w);
  const h = box.h;
  const { canvas, ctx } = makeSurface(w, h);
  switch (item.kind) {
    case 'whiteboard': {
      rect(ctx, '#9aa3ad', 0, 0, w, h);
      rect(ctx, '#fbfcfd', 1, 1, w - 2, h - 4);
      rect(ctx, '#3f78d0', 4, 4, 10, 1);
      rect(ctx, '#d2483e', 4, 7, 16, 1);
      rect(ctx, '#48a866', 4, 10, 7, 1);
      rect(ctx, '#3f78d0', w - 16, 4, 1, 8);
      rect(ctx, '#3f78d0', w - 16, 11, 10, 1);
      rect(ctx, '#3f78d0', w - 12, 6, 2, 5);
      rect(ctx, '#7c8590', 2, h - 3, w - 4, 2);
      rect(ctx, '#d2483e', 6, h - 3, 3, 1);
      break;
    }
    case 'window': {
      // Frame only; the pane stays transparent for the sky.
      rect(ctx, '#f4f4ee', 0, 0, w, h);
      ctx.clearRect(2, 2, w - 4, h - 5);
      rect(ctx, '#f4f4ee', Math.floor(w / 2) - 1, 2, 2, h - 5);
      rect(ctx, '#c9c4ba', 0, h - 3, w, 3);
      rect(ctx, 'rgba(255,255,255,0.35)', 3, 3, 2, h - 8);
      break;
    }
    case 'clock': {
      const cx = Math.floor(w / 2);
      rect(ctx, OUTLINE, cx - 5, 0, 10, 10);
      rect(ctx, '#f9f9f4', cx - 4, 1, 8, 8);
      rect(ctx, '#2a2230', cx - 1, 2, 1, 4);
      rect(ctx, '#2a2230', cx, 5, 3, 1);
      break;
    }
    case 'poster': {
      const pw = Math.min(w, 16);
      rect(ctx, OUTLINE, 0, 0, pw, h);
      const painter = POSTERS[item.variant] ?? POSTERS.code!;
      painter(ctx, pw, h);
      break;
    }
    case 'painting': {
      rect(ctx, '#8a5f3c', 0, 0, w, h);
      rect(ctx, '#9fd0f0', 2, 2, w - 4, h - 4);
      rect(ctx, '#5fae6a', 2, h - 6, w - 4, 4);
      rect(ctx, '#3f8f4a', 6, h - 9, 8, 4);
      rect(ctx, '#ffd34d', w - 9, 4, 3, 3);
      break;
    }
    case 'tv': {
      rect(ctx, OUTLINE, 0, 0, w, h - 2);
      paintProgramme(ctx, 2, 2, w - 4, h - 6, state, frame);
      rect(ctx, '#3c4049', w / 2 - 3, h - 2, 6, 2);
      break;
    }
    case 'light_switch': {
      const cx = Math.floor(w / 2) - 2;
      rect(ctx, '#b9c0ca', cx, 0, 5, 7);
      rect(ctx, '#f4f4ee', cx + 1, 1, 3, 5);
      rect(ctx, state ? '#7fe37f' : '#7c8590', cx + 2, state ? 1 : 3, 1, 2);
      break;
    }
    case 'elevator': {
      rect(ctx, '#7c8590', 0, 0, w, h);
      rect(ctx, '#3c4049', 2, 4, w - 4, h - 4);
      rect(ctx, '#f3d37a', 2, 4, w - 4, h - 4);
      rect(ctx, '#e8c35a', 2, h - 4, w - 4, 4);
      const open = Math.max(0, Math.min(4, Math.round(state)));
      const half = Math.floor((w - 4) / 2);
      const gap = Math.round((half * open) / 4);
      const door = '#b9c4cc';
      rect(ctx, door, 2, 4, half - gap, h - 4);
      rect(ctx, door, 2 + half + gap, 4, w - 4 - half - gap, h - 4);
      rect(ctx, shade(door, -0.2), 2 + half - gap - 1, 4, 1, h - 4);
      rect(ctx, shade(door, -0.2), 2 + half + gap, 4, 1, h - 4);
      rect(ctx, '#2a2d36', w / 2 - 4, 1, 8, 2);
      rect(ctx, open > 0 ? '#7fe37f' : '#ffb34d', w / 2 - 1, 1, 2, 2);
      break;
    }
    case 'door_frame': {
      rect(ctx, '#8a5f3c', 0, 0, w, h);
      rect(ctx, '#b9b2a4', 2, 2, w - 4, h - 2);
      rect(ctx, 'rgba(0,0,0,0.12)', 2, 2, w - 4, 3);
      break;
    }
    case 'sign': {
      rect(ctx, OUTLINE, 0, 0, w, h);
      rect(ctx, '#2f3a52', 1, 1, w - 2, h - 2);
      rect(ctx, '#46587a', 1, 1, w - 2, 1);
      break;
    }
    case 'mirror': {
      const mw = Math.min(w, 12);
      const x = Math.floor((w - mw) / 2);
      rect(ctx, '#b9c0ca', x, 0, mw, h);
      rect(ctx, '#d6eef8', x + 1, 1, mw - 2, h - 2);
      rect(ctx, '#ffffff', x + 2, 2, 2, 6);
      break;
    }
    case 'shelf_wall': {
      rect(ctx, '#8a5f3c', 0, h - 3, w, 3);
      rect(ctx, '#f4f4ee', 3, h - 8, 4, 5);
      rect(ctx, '#d2483e', 9, h - 9, 3, 6);
      rect(ctx, '#48a866', 14, h - 7, 5, 4);
      rect(ctx, '#3f78d0', w - 8, h - 8, 4, 5);
      break;
    }
  }
  return canvas;
}

/** The lounge programme: a football match, a cooking show or a game, a few frames each. */
function paintProgramme(ctx: Ctx2D, x: number, y: number, w: number, h: number, on: number, frame: number): void {
  if (!on) {
    rect(ctx, '#15171c', x, y, w, h);
    rect(ctx, '#2a2d36', x + 2, y + 1, 4, 1);
    return;
  }
  const show = Math.floor(frame / 8) % 3;
  const f = frame % 8;
  if (show === 0) {
    rect(ctx, '#3f9a52', x, y, w, h);
    rect(ctx, '#e9f4e4', x + Math.floor(w / 2), y, 1, h);
    rect(ctx, '#d2483e', x + 3 + f, y + 3, 2, 3);
    rect(ctx, '#3f78d0', x + w - 6 - f, y + 6, 2, 3);
    rect(ctx, '#ffffff', x + 5 + ((f * 3) % (w - 8)), y + 4 + (f % 3), 1, 1);
  } else if (show === 1) {
    rect(ctx, '#f2e3c8', x, y, w, h);
    rect(ctx, '#3c4049', x + 6, y + h - 4, 14, 3);
    rect(ctx, '#f4f4ee', x + 9, y + 2 + (f % 2), 6, 5);
    rect(ctx, 'rgba(255,255,255,0.8)', x + 10 + (f % 3), y + 1, 1, 2);
  } else {
    rect(ctx, '#1d1436', x, y, w, h);
    rect(ctx, '#5fe3ff', x + (f * 3) % (w - 3), y + h - 4, 3, 2);
    rect(ctx, '#ff5fa8', x + ((f * 5 + 7) % (w - 3)), y + 2 + (f % 4), 2, 2);
    rect(ctx, '#ffe35f', x + 2, y + 1, 6, 1);
  }
}

export class WallItemSprites {
  private readonly cache: BoundedCache<Surface>;

  constructor(limit = 1000) {
    this.cache = new BoundedCache<Surface>(limit);
  }

  /** `state`: switch 1/0, elevator door 0..4, TV 1 when watched; `frame`: the TV's picture. */
  sprite(item: Pick<WallItem, 'kind' | 'variant' | 'width' | 'mount' | 'x' | 'y'>, state: number, frame = 0): Surface {
    const f = item.kind === 'tv' && state ? frame % 24 : 0;
    const box = wallItemBox(item);
    const key = `${item.kind}|${item.variant}|${item.width}|${item.mount}|${box.h}|${state}|${f}`;
    return this.cache.get(key, () => paintWallItem(item, state, f));
  }

  stats() {
    return this.cache.stats();
  }
}
