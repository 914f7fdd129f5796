// Furniture painters: every kind of the catalogue in each of its variants and states, seen
// from above with its front face showing. A sprite is as wide as the footprint and taller
// than it by the height the piece rises; it is drawn with its bottom on the footprint's
// bottom edge. Painted once per (kind, variant, state, screen, frame) and cached.

import type { Furniture, FurnitureKind, ScreenState } from '../world/types';
import { TILE } from '../world/types';
import { BoundedCache } from './cache';
import { makeSurface, rect, shade, type Ctx2D, type Surface } from './surface';

/** How far above its footprint each kind rises, in pixels. */
const RISE: Readonly<Record<FurnitureKind, number>> = {
  desk: 12, desk_back: 12, office_chair_front: 8, office_chair: 8, bookshelf: 26, filing_cabinet: 12,
  printer: 6, trash_bin: 0, binder_shelf: 16, floor_lamp: 20, water_cooler: 16, counter_sink: 8,
  microwave: 8, fridge: 20, vending_machine: 20, cafe_table: 2, arcade: 18, sink: 8, plant_small: 4,
  plant_tall: 18, glass_partition: 12, meeting_table: 2, stool: 0, counter: 8, coffee_machine: 12,
  cafe_chair: 6, sofa: 6, armchair: 6, coffee_table: 0, pingpong_table: 2, beanbag: 0,
  toilet_stall: 16, reception_desk: 8, bench: 2,
};

/** An arcade machine's screen in its sprite: from the left, and its top from the sprite's bottom. */
export const ARCADE_SCREEN = { x: 2, fromBottom: 30, w: 12, h: 10 } as const;

export interface FurnitureSprite {
  canvas: Surface;
  /** Offset of the sprite's top-left from the footprint's top-left, in pixels. */
  ox: number;
  oy: number;
}

const WOOD = { wood: '#b07a4a', white: '#e9e6df', dark: '#5a4434' } as Record<string, string>;
const CHAIR = { black: '#33363f', blue: '#3f6fc8', red: '#c8443c', green: '#3d9a5c', gray: '#8a8f98' } as Record<string, string>;
const BEANBAG = { red: '#d2483e', blue: '#3f78d0', yellow: '#e8b934', green: '#48a866' } as Record<string, string>;
const OUTLINE = '#2a2630';

/** A block seen from above: top surface over a front face, with a dark outline. */
function block(ctx: Ctx2D, x: number, y: number, w: number, topH: number, frontH: number, color: string): void {
  rect(ctx, OUTLINE, x, y, w, topH + frontH);
  rect(ctx, shade(color, 0.12), x + 1, y + 1, w - 2, topH - 1);
  rect(ctx, shade(color, -0.22), x + 1, y + topH, w - 2, frontH - 1);
  rect(ctx, shade(color, 0.3), x + 1, y + 1, w - 2, 1);
}

function monitor(ctx: Ctx2D, x: number, y: number, screen: ScreenState | undefined, back: boolean, frame: number): void {
  rect(ctx, OUTLINE, x, y, 14, 10);
  if (back) {
    rect(ctx, '#50555f', x + 1, y + 1, 12, 8);
    rect(ctx, '#3c4049', x + 4, y + 3, 6, 4);
    if (screen === 'code' || screen === 'idle') rect(ctx, screen === 'code' ? '#7fd0ff' : '#8c9cff', x + 1, y, 12, 1);
  } else {
    rect(ctx, '#3c4049', x + 1, y + 1, 12, 8);
    if (screen === 'code') {
      rect(ctx, '#10202c', x + 2, y + 2, 10, 6);
      const lines = ['#7fe3a0', '#7fd0ff', '#ffd37f', '#e99bff'];
      for (let i = 0; i < 3; i++) {
        const w = 3 + ((frame + i * 3) % 6);
        rect(ctx, lines[(i + frame) % 4]!, x + 3 + (i % 2), y + 3 + i * 2 - (i === 2 ? 1 : 0), Math.min(8, w), 1);
      }
    } else if (screen === 'idle') {
      rect(ctx, '#2c3a78', x + 2, y + 2, 10, 6);
      rect(ctx, '#8fb4ff', x + 3 + (frame % 2) * 4, y + 4, 3, 2);
    } else {
      rect(ctx, '#15171c', x + 2, y + 2, 10, 6);
      rect(ctx, '#2a2d36', x + 3, y + 2, 3, 1);
    }
  }
  rect(ctx, '#50555f', x + 6, y + 10, 2, 2);
}

function plantLeaves(ctx: Ctx2D, cx: number, cy: number, r: number, color: string): void {
  rect(ctx, shade(color, -0.3), cx - r, cy - r + 1, r * 2, r * 2 - 1);
  rect(ctx, color, cx - r + 1, cy - r, r * 2 - 2, r * 2 - 1);
  rect(ctx, shade(color, 0.25), cx - r + 2, cy - r + 1, r - 1, r - 1);
}

function pot(ctx: Ctx2D, x: number, y: number, w: number, h: number, color = '#c06a44'): void {
  rect(ctx, OUTLINE, x, y, w, h);
  rect(ctx, color, x + 1, y, w - 2, h - 1);
  rect(ctx, shade(color, 0.2), x + 1, y, w - 2, 2);
}

type Painter = (ctx: Ctx2D, W: number, H: number, f: Pick<Furniture, 'variant' | 'state' | 'screen'>, frame: number) => void;

const PAINTERS: Readonly<Record<FurnitureKind, Painter>> = {
  desk: (ctx, W, H, f, frame) => {
    const c = WOOD[f.variant] ?? WOOD.wood!;
    block(ctx, 0, H - 17, W, 10, 7, c);
    rect(ctx, OUTLINE, 2, H - 1, 2, 1);
    rect(ctx, OUTLINE, W - 4, H - 1, 2, 1);
    monitor(ctx, 9, H - 26, f.screen, false, frame);
    rect(ctx, '#d7dbe2', 8, H - 12, 16, 3);
    rect(ctx, '#f2f2ee', W - 6, H - 14, 3, 3);
  },
  desk_back: (ctx, W, H, f, frame) => {
    const c = WOOD[f.variant] ?? WOOD.wood!;
    monitor(ctx, 9, H - 26, f.screen, true, frame);
    block(ctx, 0, H - 17, W, 10, 7, c);
    rect(ctx, shade(c, -0.1), 3, H - 6, W - 6, 1);
  },
  // `office_chair`: the sitter faces down, so its seat and the backrest behind show.
  office_chair: (ctx, W, H, f) => {
    const c = CHAIR[f.variant] ?? CHAIR.black!;
    rect(ctx, OUTLINE, 3, H - 24, 10, 10);
    rect(ctx, c, 4, H - 23, 8, 8);
    rect(ctx, OUTLINE, 2, H - 14, 12, 6);
    rect(ctx, shade(c, 0.15), 3, H - 13, 10, 4);
    rect(ctx, '#4a4d55', 7, H - 8, 2, 4);
    rect(ctx, '#4a4d55', 3, H - 4, 10, 2);
    void W;
  },
  // `office_chair_front`: the sitter faces up, so the backrest faces the viewer.
  office_chair_front: (ctx, W, H, f) => {
    const c = CHAIR[f.variant] ?? CHAIR.black!;
    rect(ctx, OUTLINE, 2, H - 16, 12, 6);
    rect(ctx, shade(c, 0.15), 3, H - 15, 10, 4);
    rect(ctx, '#4a4d55', 7, H - 10, 2, 5);
    rect(ctx, '#4a4d55', 3, H - 5, 10, 2);
    rect(ctx, OUTLINE, 3, H - 12, 10, 9);
    rect(ctx, shade(c, -0.12), 4, H - 11, 8, 7);
    void W;
  },
  bookshelf: (ctx, W, H) => {
    block(ctx, 0, H - 42, W, 4, 38, '#8a5f3c');
    const books = ['#d2483e', '#3f78d0', '#e8b934', '#48a866', '#8d66cf', '#f2f2ee', '#ec8a3c'];
    for (let s = 0; s < 4; s++) {
      const y = H - 36 + s * 9;
      rect(ctx, '#5a3c24', 2, y + 7, W - 4, 1);
      for (let x = 3, i = s; x < W - 4; i++) {
        const bw = 2 + ((i * 7 + s) % 3);
        rect(ctx, books[(i * 3 + s) % books.length]!, x, y + 1 + ((i + s) % 3 === 0 ? 1 : 0), bw, 6 - ((i + s) % 3 === 0 ? 1 : 0));
        x += bw + 1;
      }
    }
  },
  filing_cabinet: (ctx, W, H) => {
    block(ctx, 1, H - 27, W - 2, 3, 24, '#9aa3ad');
    for (let i = 0; i < 3; i++) {
      rect(ctx, '#7c8590', 3, H - 22 + i * 7, W - 6, 1);
      rect(ctx, '#dfe3e8', 6, H - 19 + i * 7, 4, 1);
    }
  },
  printer: (ctx, W, H) => {
    block(ctx, 0, H - 21, W, 4, 17, '#6d727c');
    block(ctx, 1, H - 16, W - 2, 6, 6, '#e3e5e8');
    rect(ctx, '#ffffff', 4, H - 18, 8, 3);
    rect(ctx, '#3c4049', 3, H - 8, 10, 1);
    rect(ctx, '#7fe37f', 12, H - 13, 1, 1);
  },
  trash_bin: (ctx, W, H) => {
    rect(ctx, OUTLINE, 4, H - 12, 8, 10);
    rect(ctx, '#7c8590', 5, H - 11, 6, 8);
    rect(ctx, '#4a4f58', 5, H - 11, 6, 2);
    rect(ctx, '#f4f4ee', 6, H - 12, 3, 1);
    void W;
  },
  binder_shelf: (ctx, W, H) => {
    block(ctx, 0, H - 32, W, 3, 29, '#c9b28a');
    const colors = ['#3f78d0', '#d2483e', '#48a866', '#e8b934', '#8d66cf'];
    for (let s = 0; s < 3; s++) {
      for (let i = 0; i < 4; i++) rect(ctx, colors[(i + s * 2) % colors.length]!, 2 + i * 3, H - 28 + s * 9, 2, 7);
      rect(ctx, '#8a7356', 1, H - 21 + s * 9, W - 2, 1);
    }
  },
  floor_lamp: (ctx, W, H) => {
    rect(ctx, '#3c4049', 5, H - 4, 6, 2);
    rect(ctx, '#50555f', 7, H - 30, 2, 27);
    rect(ctx, OUTLINE, 2, H - 36, 12, 8);
    rect(ctx, '#f6e7b8', 3, H - 35, 10, 6);
    rect(ctx, '#fff6d8', 4, H - 35, 4, 2);
    void W;
  },
  water_cooler: (ctx, W, H) => {
    rect(ctx, OUTLINE, 3, H - 32, 10, 11);
    rect(ctx, '#9fd6ff', 4, H - 31, 8, 9);
    rect(ctx, '#d6efff', 5, H - 30, 2, 6);
    block(ctx, 2, H - 22, W - 4, 3, 19, '#e9ecef');
    rect(ctx, '#3f78d0', 5, H - 15, 2, 2);
    rect(ctx, '#d2483e', 9, H - 15, 2, 2);
  },
  counter_sink: (ctx, W, H) => {
    block(ctx, 0, H - 24, W, 8, 16, '#d9d4ca');
    rect(ctx, '#9aa3ad', 2, H - 23, W - 4, 6);
    rect(ctx, '#c7d4dc', 3, H - 22, W - 6, 4);
    rect(ctx, '#7c8590', 7, H - 26, 2, 4);
    rect(ctx, '#8a7356', 2, H - 12, W - 4, 1);
  },
  microwave: (ctx, W, H) => {
    block(ctx, 0, H - 24, W, 8, 16, '#d9d4ca');
    block(ctx, 1, H - 30, W - 2, 3, 9, '#f1f1ef');
    rect(ctx, '#2a2d36', 2, H - 26, 9, 5);
    rect(ctx, '#7fe37f', 12, H - 26, 2, 1);
  },
  fridge: (ctx, W, H) => {
    block(ctx, 1, H - 36, W - 2, 3, 33, '#eef1f4');
    rect(ctx, '#b9c0ca', 2, H - 24, W - 4, 1);
    rect(ctx, '#9aa3ad', 11, H - 32, 1, 6);
    rect(ctx, '#9aa3ad', 11, H - 21, 1, 8);
    rect(ctx, '#e8b934', 4, H - 30, 2, 2);
  },
  vending_machine: (ctx, W, H) => {
    block(ctx, 0, H - 36, W, 3, 33, '#c8443c');
    rect(ctx, '#1d2633', 2, H - 32, 9, 20);
    const snacks = ['#e8b934', '#48a866', '#3f78d0', '#f2f2ee', '#ec8a3c'];
    for (let r = 0; r < 4; r++) for (let i = 0; i < 3; i++) rect(ctx, snacks[(r + i) % snacks.length]!, 3 + i * 3, H - 31 + r * 5, 2, 3);
    rect(ctx, '#e9ecef', 12, H - 30, 2, 6);
    rect(ctx, '#2a2d36', 3, H - 10, 8, 3);
  },
  cafe_table: (ctx, W, H) => {
    rect(ctx, '#4a4f58', 7, H - 8, 2, 6);
    rect(ctx, '#4a4f58', 4, H - 3, 8, 1);
    rect(ctx, OUTLINE, 1, H - 16, 14, 9);
    rect(ctx, '#f0ece4', 2, H - 15, 12, 6);
    rect(ctx, '#d9d4ca', 2, H - 10, 12, 1);
    void W;
  },
  arcade: (ctx, W, H, _f, frame) => {
    block(ctx, 0, H - 34, W, 3, 31, '#5b3fa0');
    // Nobody playing: the game's title and a blinking "press start".
    const sx = ARCADE_SCREEN.x;
    const sy = H - ARCADE_SCREEN.fromBottom;
    rect(ctx, '#1d1436', sx, sy, 12, 10);
    const title = ['#ff5fa8', '#5fe3ff', '#ffe35f', '#7fff8f'];
    for (let i = 0; i < 4; i++) rect(ctx, title[(i + frame) % 4]!, sx + 2 + i * 2, sy + 2, 2, 2);
    if (frame % 2 === 0) rect(ctx, '#f4f4ee', sx + 3, sy + 6, 6, 1);
    rect(ctx, '#2a2d36', 1, H - 18, W - 2, 4);
    rect(ctx, '#d2483e', 4, H - 17, 2, 2);
    rect(ctx, '#e8b934', 10, H - 17, 2, 2);
    rect(ctx, '#ffe35f', 3, H - 33, 10, 2);
  },
  sink: (ctx, W, H) => {
    rect(ctx, '#b9c0ca', 7, H - 10, 2, 8);
    rect(ctx, OUTLINE, 1, H - 18, 14, 8);
    rect(ctx, '#f4f6f8', 2, H - 17, 12, 6);
    rect(ctx, '#c7d4dc', 4, H - 16, 8, 3);
    rect(ctx, '#9aa3ad', 7, H - 20, 2, 4);
    void W;
  },
  plant_small: (ctx, W, H, f) => {
    pot(ctx, 4, H - 8, 8, 6);
    if (f.variant === 'succulent') {
      plantLeaves(ctx, 8, H - 11, 4, '#6fb38a');
      rect(ctx, '#a8dcb8', 7, H - 13, 2, 2);
    } else if (f.variant === 'flower') {
      plantLeaves(ctx, 8, H - 12, 5, '#4c9a52');
      rect(ctx, '#ff6f91', 5, H - 15, 2, 2);
      rect(ctx, '#ffd34d', 9, H - 16, 2, 2);
      rect(ctx, '#ff6f91', 10, H - 12, 2, 2);
    } else {
      plantLeaves(ctx, 8, H - 12, 6, '#3f8f4a');
      rect(ctx, '#5fb86a', 4, H - 16, 2, 4);
      rect(ctx, '#5fb86a', 10, H - 15, 2, 4);
    }
    void W;
  },
  plant_tall: (ctx, W, H, f) => {
    pot(ctx, 3, H - 10, 10, 8, f.variant === 'bonsai' ? '#5b6b82' : '#c06a44');
    if (f.variant === 'palm') {
      rect(ctx, '#7a5a34', 7, H - 26, 2, 16);
      plantLeaves(ctx, 8, H - 28, 7, '#3f9a52');
      rect(ctx, '#3f9a52', 0, H - 27, 4, 2);
      rect(ctx, '#3f9a52', 12, H - 27, 4, 2);
    } else if (f.variant === 'monstera') {
      plantLeaves(ctx, 8, H - 20, 7, '#2f7f44');
      plantLeaves(ctx, 6, H - 26, 4, '#3f9a52');
      plantLeaves(ctx, 11, H - 25, 4, '#3f9a52');
      rect(ctx, '#1f5f30', 8, H - 22, 1, 6);
    } else if (f.variant === 'bonsai') {
      rect(ctx, '#6a4a2a', 7, H - 18, 2, 8);
      rect(ctx, '#6a4a2a', 5, H - 18, 4, 2);
      plantLeaves(ctx, 5, H - 21, 4, '#4c8a4a');
      plantLeaves(ctx, 11, H - 19, 3, '#4c8a4a');
    } else {
      rect(ctx, '#7a5a34', 7, H - 18, 2, 8);
      plantLeaves(ctx, 8, H - 24, 7, '#3d8a46');
      rect(ctx, '#62b06a', 4, H - 29, 3, 3);
      rect(ctx, '#62b06a', 10, H - 26, 3, 3);
    }
    void W;
  },
  glass_partition: (ctx, W, H, f) => {
    const glass = 'rgba(190, 225, 245, 0.55)';
    if (f.variant === 'v') {
      rect(ctx, '#8a96a4', 6, H - 28, 4, 28);
      ctx.fillStyle = glass;
      ctx.fillRect(7, H - 27, 2, 26);
    } else if (f.variant === 'end') {
      rect(ctx, '#8a96a4', 6, H - 28, 4, 26);
      rect(ctx, '#6d7887', 6, H - 4, 4, 2);
    } else {
      rect(ctx, '#8a96a4', 0, H - 28, W, 2);
      ctx.fillStyle = glass;
      ctx.fillRect(0, H - 26, W, 20);
      rect(ctx, 'rgba(255,255,255,0.7)', 3, H - 24, 2, 8);
      rect(ctx, '#8a96a4', 0, H - 6, W, 2);
    }
  },
  meeting_table: (ctx, W, H) => {
    rect(ctx, OUTLINE, 1, H - 30, W - 2, 26);
    rect(ctx, '#a8764a', 2, H - 29, W - 4, 19);
    rect(ctx, '#c08c5c', 3, H - 28, W - 6, 2);
    rect(ctx, '#7a5434', 2, H - 10, W - 4, 5);
    rect(ctx, '#f4f4ee', 8, H - 24, 6, 4);
    rect(ctx, '#f4f4ee', W - 16, H - 20, 5, 4);
    rect(ctx, '#3f78d0', W / 2 - 2, H - 23, 4, 3);
  },
  stool: (ctx, W, H) => {
    rect(ctx, '#4a4f58', 5, H - 6, 1, 5);
    rect(ctx, '#4a4f58', 10, H - 6, 1, 5);
    rect(ctx, OUTLINE, 3, H - 11, 10, 6);
    rect(ctx, '#c08c5c', 4, H - 10, 8, 3);
    rect(ctx, '#8a5f3c', 4, H - 7, 8, 1);
    void W;
  },
  counter: (ctx, W, H, f) => {
    block(ctx, 0, H - 24, W, 8, 16, '#d9d4ca');
    rect(ctx, '#8a7356', 1, H - 16, W - 2, 1);
    if (f.variant === 'drawers') {
      rect(ctx, '#bdb6a8', 2, H - 10, W - 4, 1);
      rect(ctx, '#7c8590', 6, H - 13, 4, 1);
      rect(ctx, '#7c8590', 6, H - 7, 4, 1);
    } else {
      rect(ctx, '#7c8590', 11, H - 12, 1, 4);
    }
  },
  coffee_machine: (ctx, W, H, f, frame) => {
    block(ctx, 0, H - 24, W, 8, 16, '#d9d4ca');
    block(ctx, 2, H - 34, W - 4, 3, 14, '#3c4049');
    rect(ctx, '#1d1f24', 5, H - 27, 6, 5);
    rect(ctx, '#f4efe6', 6, H - 24, 4, 3);
    rect(ctx, f.state ? '#7fe37f' : '#d2483e', 11, H - 31, 1, 1);
    if (f.state) {
      rect(ctx, '#6b3f24', 7, H - 27, 2, 3);
      rect(ctx, 'rgba(255,255,255,0.75)', 6 + (frame % 2), H - 38 - (frame % 2), 1, 3);
      rect(ctx, 'rgba(255,255,255,0.6)', 9 - (frame % 2), H - 40 + (frame % 2), 1, 3);
    }
  },
  cafe_chair: (ctx, W, H, f) => {
    const c = '#c08c5c';
    const legs = (): void => {
      rect(ctx, '#6a4a2a', 4, H - 5, 1, 4);
      rect(ctx, '#6a4a2a', 11, H - 5, 1, 4);
    };
    legs();
    rect(ctx, OUTLINE, 3, H - 10, 10, 5);
    rect(ctx, c, 4, H - 9, 8, 3);
    if (f.variant === 'down') {
      rect(ctx, OUTLINE, 3, H - 20, 10, 10);
      rect(ctx, shade(c, -0.1), 4, H - 19, 8, 2);
      rect(ctx, shade(c, -0.1), 4, H - 15, 8, 2);
    } else if (f.variant === 'up') {
      rect(ctx, OUTLINE, 3, H - 14, 10, 8);
      rect(ctx, shade(c, -0.2), 4, H - 13, 8, 6);
    } else {
      const x = f.variant === 'right' ? 3 : 11;
      rect(ctx, OUTLINE, x, H - 20, 2, 14);
      rect(ctx, shade(c, -0.15), x, H - 19, 2, 12);
    }
    void W;
  },
  sofa: (ctx, W, H, f) => {
    const c = '#5b7fa6';
    if (f.variant === 'up') {
      rect(ctx, OUTLINE, 0, H - 18, W, 16);
      rect(ctx, c, 1, H - 17, W - 2, 6);
      rect(ctx, shade(c, -0.25), 1, H - 11, W - 2, 8);
      rect(ctx, shade(c, 0.15), 2, H - 16, W - 4, 1);
    } else {
      rect(ctx, OUTLINE, 0, H - 22, W, 20);
      rect(ctx, shade(c, -0.1), 1, H - 21, W - 2, 8);
      rect(ctx, c, 1, H - 13, W - 2, 6);
      for (let i = 1; i < 3; i++) rect(ctx, shade(c, -0.25), (W / 3) * i, H - 13, 1, 6);
      rect(ctx, shade(c, -0.3), 1, H - 7, W - 2, 4);
      rect(ctx, shade(c, -0.2), 1, H - 21, 3, 16);
      rect(ctx, shade(c, -0.2), W - 4, H - 21, 3, 16);
    }
  },
  armchair: (ctx, W, H, f) => {
    const c = '#c9713f';
    rect(ctx, OUTLINE, 1, H - 20, 14, 18);
    rect(ctx, c, 2, H - 13, 12, 6);
    rect(ctx, shade(c, -0.3), 2, H - 7, 12, 4);
    if (f.variant === 'down') rect(ctx, shade(c, -0.12), 2, H - 19, 12, 6);
    else if (f.variant === 'up') {
      rect(ctx, c, 2, H - 19, 12, 6);
      rect(ctx, shade(c, -0.2), 2, H - 9, 12, 6);
    } else {
      rect(ctx, c, 2, H - 19, 12, 6);
      rect(ctx, shade(c, -0.15), f.variant === 'right' ? 2 : 11, H - 19, 3, 16);
    }
    rect(ctx, shade(c, -0.2), 1, H - 14, 2, 10);
    rect(ctx, shade(c, -0.2), 13, H - 14, 2, 10);
    void W;
  },
  coffee_table: (ctx, W, H) => {
    rect(ctx, OUTLINE, 2, H - 13, W - 4, 10);
    rect(ctx, '#8a5f3c', 3, H - 12, W - 6, 5);
    rect(ctx, '#6a4a2a', 3, H - 7, W - 6, 3);
    rect(ctx, '#f4efe6', 8, H - 11, 3, 2);
    rect(ctx, '#3f78d0', W - 12, H - 11, 4, 3);
  },
  pingpong_table: (ctx, W, H) => {
    rect(ctx, OUTLINE, 1, H - 32, W - 2, 28);
    rect(ctx, '#2f7f5c', 2, H - 31, W - 4, 21);
    rect(ctx, '#f4f4ee', 2, H - 21, W - 4, 1);
    rect(ctx, '#f4f4ee', W / 2 - 1, H - 31, 1, 21);
    rect(ctx, '#e9ecef', W / 2 - 1, H - 34, 2, 24);
    rect(ctx, '#1f5f44', 2, H - 10, W - 4, 4);
    rect(ctx, '#3c4049', 4, H - 6, 2, 5);
    rect(ctx, '#3c4049', W - 6, H - 6, 2, 5);
  },
  beanbag: (ctx, W, H, f) => {
    const c = BEANBAG[f.variant] ?? BEANBAG.red!;
    rect(ctx, OUTLINE, 1, H - 13, 14, 11);
    rect(ctx, OUTLINE, 3, H - 15, 10, 2);
    rect(ctx, c, 2, H - 12, 12, 9);
    rect(ctx, c, 4, H - 14, 8, 2);
    rect(ctx, shade(c, 0.25), 4, H - 12, 5, 3);
    rect(ctx, shade(c, -0.25), 2, H - 5, 12, 2);
    void W;
  },
  toilet_stall: (ctx, W, H, f) => {
    // Back wall of the cubicle, the toilet, side panels with a top rail, and the door.
    rect(ctx, '#dfe7ec', 1, H - 46, W - 2, 18);
    rect(ctx, '#c9d6de', 1, H - 30, W - 2, 2);
    rect(ctx, OUTLINE, 10, H - 35, 12, 9);
    rect(ctx, '#f4f6f8', 11, H - 34, 10, 7);
    rect(ctx, OUTLINE, 11, H - 27, 10, 7);
    rect(ctx, '#eef2f5', 12, H - 27, 8, 5);
    rect(ctx, '#b9c4cc', 13, H - 26, 6, 3);
    const panel = '#6f94a8';
    rect(ctx, OUTLINE, 0, H - 47, 3, 46);
    rect(ctx, panel, 1, H - 46, 2, 44);
    rect(ctx, OUTLINE, W - 3, H - 47, 3, 46);
    rect(ctx, panel, W - 2, H - 46, 1, 44);
    rect(ctx, OUTLINE, 0, H - 48, W, 2);
    const door = f.state ? '#8fb0c0' : '#a9c6d4';
    if (f.state) {
      rect(ctx, OUTLINE, 2, H - 21, W - 4, 20);
      rect(ctx, door, 3, H - 20, W - 6, 18);
      rect(ctx, shade(door, 0.15), 3, H - 20, W - 6, 2);
      rect(ctx, '#4a4f58', W - 9, H - 12, 2, 3);
      rect(ctx, '#d2483e', W - 9, H - 17, 3, 2);
    } else {
      // Open: the door folds against the left panel.
      rect(ctx, OUTLINE, 2, H - 21, 6, 20);
      rect(ctx, door, 3, H - 20, 4, 18);
      rect(ctx, '#7fe37f', W - 9, H - 17, 3, 2);
    }
  },
  reception_desk: (ctx, W, H) => {
    rect(ctx, OUTLINE, 0, H - 24, W, 22);
    rect(ctx, '#e9e5dc', 1, H - 23, W - 2, 7);
    rect(ctx, '#a88e6c', 1, H - 16, W - 2, 13);
    rect(ctx, '#c8ae8a', 1, H - 16, W - 2, 2);
    rect(ctx, '#d6b25a', W / 2 - 6, H - 12, 12, 2);
    monitor(ctx, 6, H - 30, 'idle', true, 0);
    rect(ctx, '#f4f4ee', W - 14, H - 22, 6, 4);
  },
  bench: (ctx, W, H) => {
    rect(ctx, '#4a4f58', 3, H - 6, 2, 5);
    rect(ctx, '#4a4f58', W - 5, H - 6, 2, 5);
    rect(ctx, OUTLINE, 0, H - 16, W, 10);
    rect(ctx, '#b07a4a', 1, H - 15, W - 2, 3);
    rect(ctx, '#c08c5c', 1, H - 11, W - 2, 3);
    rect(ctx, '#8a5f3c', 1, H - 8, W - 2, 1);
  },
};

/** Kinds whose picture moves: their animation frame is part of the cache key. */
function animFrames(f: Pick<Furniture, 'kind' | 'state' | 'screen'>): number {
  if (f.kind === 'desk' || f.kind === 'desk_back') return f.screen === 'code' ? 6 : f.screen === 'idle' ? 2 : 1;
  if (f.kind === 'arcade') return 4;
  if (f.kind === 'coffee_machine' && f.state) return 2;
  return 1;
}

const FRAME_MS: Partial<Record<FurnitureKind, number>> = { desk: 260, desk_back: 260, arcade: 420, coffee_machine: 300 };

/** The seat kinds: drawn behind whoever sits on them. */
export const SEAT_KINDS: ReadonlySet<FurnitureKind> = new Set<FurnitureKind>([
  'office_chair_front', 'office_chair', 'stool', 'cafe_chair', 'sofa', 'armchair', 'beanbag', 'bench',
]);

export interface SpriteHolder {
  sprite: FurnitureSprite | null;
  state: number;
  screen: ScreenState | undefined;
  frame: number;
  variant: string;
}

export class FurnitureSprites {
  private readonly cache: BoundedCache<FurnitureSprite>;

  constructor(limit = 4000) {
    this.cache = new BoundedCache<FurnitureSprite>(limit);
  }

  /** The sprite of a piece at a world time (ms) — animated pieces change frame with time. */
  sprite(f: Pick<Furniture, 'kind' | 'variant' | 'state' | 'screen' | 'w' | 'h'>, now: number): FurnitureSprite {
    const frame = this.frameAt(f, now);
    const key = `${f.kind}|${f.variant}|${f.state}|${f.screen ?? ''}|${f.w}x${f.h}|${frame}`;
    return this.cache.get(key, () => paintFurniture(f, frame));
  }

  frameAt(f: Pick<Furniture, 'kind' | 'state' | 'screen'>, now: number): number {
    const frames = animFrames(f);
    return frames > 1 ? Math.floor(now / (FRAME_MS[f.kind] ?? 250)) % frames : 0;
  }

  /**
   * The same through a holder that remembers the last answer, so that a frame in which
   * nothing about the piece changed builds no key (a building has a few hundred pieces).
   */
  spriteOf(holder: SpriteHolder, f: Furniture, now: number): FurnitureSprite {
    const frame = this.frameAt(f, now);
    if (holder.sprite && holder.state === f.state && holder.screen === f.screen && holder.frame === frame && holder.variant === f.variant) {
      return holder.sprite;
    }
    holder.sprite = this.sprite(f, now);
    holder.state = f.state;
    holder.screen = f.screen;
    holder.frame = frame;
    holder.variant = f.variant;
    return holder.sprite;
  }

  stats() {
    return this.cache.stats();
  }
}

export function paintFurniture(f: Pick<Furniture, 'kind' | 'variant' | 'state' | 'screen' | 'w' | 'h'>, frame = 0): FurnitureSprite {
  const rise = RISE[f.kind] ?? 8;
  const W = Math.max(1, f.w) * TILE;
  // Tall kinds (stalls) paint their own height; one extra tile of head room covers the rest.
  const H = Math.max(1, f.h) * TILE + rise + 16;
  const { canvas, ctx } = makeSurface(W, H);
  const painter = PAINTERS[f.kind];
  painter(ctx, W, H, f, frame);
  return { canvas, ox: 0, oy: Math.max(1, f.h) * TILE - H };
}
