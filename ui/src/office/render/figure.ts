// The stand-in figure: a small pixel person, 24 × 34 pixels a frame, four facings, every
// pose animated with a few frames. Colours come from the character's seed and look, so a
// character keeps its colours across frames and sessions. Frames are painted once and
// kept in a bounded cache keyed by everything that changes the picture.

import type { Facing, HeldItem, Look, Pose } from '../world/types';
import { BoundedCache } from './cache';
import { makeSurface, rect, shade, type Ctx2D, type Surface } from './surface';

export const FIGURE_W = 24;
export const FIGURE_H = 34;
/** The feet sit at this point of the frame. */
export const FIGURE_ANCHOR_X = 12;
export const FIGURE_ANCHOR_Y = 33;

/** Frames and milliseconds per frame of each pose. */
export const POSE_FRAMES: Readonly<Record<Pose, readonly [number, number]>> = {
  stand: [2, 650],
  walk: [4, 140],
  run: [4, 95],
  sit: [2, 800],
  type: [4, 120],
  sleep: [2, 1000],
  drink: [2, 700],
  use: [2, 380],
  raise_hand: [2, 320],
  groom: [2, 420],
  talk: [2, 280],
  stretch: [2, 800],
  read: [2, 1100],
  play: [2, 200],
  wait: [2, 480],
  cheer: [2, 260],
  laugh: [2, 190],
  game: [2, 150],
  rps: [2, 300],
  sulk: [2, 1300],
};

/** The frame of a pose after `seconds` in it. */
export function poseFrame(pose: Pose, seconds: number): number {
  const [frames, ms] = POSE_FRAMES[pose];
  const t = Math.max(0, seconds * 1000);
  return Math.floor(t / ms) % frames;
}

const SKINS = ['#ffe2cc', '#f6cfb0', '#eab894', '#d69f78', '#bd8560', '#9a6444', '#7a4a31', '#5a3623'];
const HAIRS = ['#2b2530', '#3f2c22', '#5f3c28', '#87593a', '#b0703c', '#8e3b2b', '#d6ae68', '#ebdcb0', '#8f929b'];
const TOPS = ['#3f7fd8', '#e2604f', '#4cae6a', '#8d66cf', '#f2c14e', '#36b0b0', '#e47aa8', '#ec8a3c', '#5b6b82', '#f4f4f0'];
const BOTTOMS = ['#2f3a52', '#3b3b44', '#5a4636', '#41577a', '#6b6f78', '#283042'];
const LANYARDS = ['#ff5f5f', '#4fc3f7', '#ffd54f', '#81c784', '#ba68c8', '#ff9f43'];

interface Palette {
  skin: string;
  skinDark: string;
  hair: string;
  top: string;
  topDark: string;
  bottom: string;
  shoe: string;
  lanyard: string | null;
  longHair: boolean;
}

function paletteOf(seed: number, look: Look, sub: boolean): Palette {
  let s = seed >>> 0;
  const next = (n: number): number => {
    s = (Math.imul(s ^ (s >>> 15), 2246822519) + 0x9e3779b9) >>> 0;
    s ^= s >>> 13;
    return (s >>> 0) % n;
  };
  const skin = SKINS[next(SKINS.length)]!;
  const hair = HAIRS[next(HAIRS.length)]!;
  const top = TOPS[next(TOPS.length)]!;
  const bottom = look === 'f' && next(3) === 0 ? shade(TOPS[next(TOPS.length)]!, -0.35) : BOTTOMS[next(BOTTOMS.length)]!;
  return {
    skin,
    skinDark: shade(skin, -0.18),
    hair,
    top,
    topDark: shade(top, -0.25),
    bottom,
    shoe: next(2) ? '#2a2226' : '#e8e4dc',
    lanyard: sub ? LANYARDS[next(LANYARDS.length)]! : null,
    longHair: look === 'f' ? next(5) !== 0 : next(8) === 0,
  };
}

const SEATED_POSES: ReadonlySet<Pose> = new Set<Pose>(['sit', 'type', 'sleep']);

export interface FigureKey {
  seed: number;
  look: Look;
  sub: boolean;
  pose: Pose;
  facing: Facing;
  frame: number;
  held: HeldItem;
  seated: boolean;
}

export class FigureCache {
  private readonly cache: BoundedCache<Surface>;

  constructor(limit = 30000) {
    this.cache = new BoundedCache<Surface>(limit);
  }

  frame(k: FigureKey): Surface {
    const key = `${k.seed}|${k.look}|${k.sub ? 1 : 0}|${k.pose}|${k.facing}|${k.frame}|${k.held}|${k.seated ? 1 : 0}`;
    return this.cache.get(key, () => paintFigure(k));
  }

  stats() {
    return this.cache.stats();
  }
}

/** Paints one frame. */
export function paintFigure(k: FigureKey): Surface {
  const { canvas, ctx } = makeSurface(FIGURE_W, FIGURE_H);
  const p = paletteOf(k.seed, k.look, k.sub);
  const seated = k.seated || SEATED_POSES.has(k.pose);
  const f = k.frame;
  const side = k.facing === 'left' || k.facing === 'right';
  const flip = k.facing === 'left';
  if (flip) {
    ctx.translate(FIGURE_W, 0);
    ctx.scale(-1, 1);
  }

  // Vertical offset of the whole upper body: seated figures sink, walkers bob, cheers jump.
  let lift = 0;
  if (seated) lift = 4;
  if ((k.pose === 'walk' || k.pose === 'run') && f % 2 === 1) lift = -1;
  if (k.pose === 'cheer' && f === 1) lift = -2;
  if (k.pose === 'laugh' && f === 1) lift = 1;

  // Legs and shoes.
  if (seated) {
    if (k.facing === 'down') {
      rect(ctx, p.bottom, 8, 26, 8, 3);
      rect(ctx, p.bottom, 8, 29, 3, 2);
      rect(ctx, p.bottom, 13, 29, 3, 2);
      rect(ctx, p.shoe, 8, 31, 3, 2);
      rect(ctx, p.shoe, 13, 31, 3, 2);
    } else if (k.facing === 'up') {
      rect(ctx, p.bottom, 8, 27, 8, 3);
    } else {
      rect(ctx, p.bottom, 9, 26, 8, 3);
      rect(ctx, p.bottom, 15, 29, 3, 2);
      rect(ctx, p.shoe, 15, 31, 4, 2);
    }
  } else {
    let l = 0;
    let r = 0;
    if (k.pose === 'walk') {
      l = f === 1 ? -2 : f === 3 ? 1 : 0;
      r = f === 1 ? 1 : f === 3 ? -2 : 0;
    } else if (k.pose === 'run') {
      l = f === 1 ? -3 : f === 3 ? 2 : -1;
      r = f === 1 ? 2 : f === 3 ? -3 : -1;
    }
    if (side) {
      // Legs swing forwards and back.
      rect(ctx, p.bottom, 10 - l, 26, 3, 6);
      rect(ctx, p.shoe, 10 - l, 32, 4, 2);
      rect(ctx, shade(p.bottom, -0.2), 10 + l, 26, 3, 6);
      rect(ctx, shade(p.shoe, -0.15), 10 + l, 32, 4, 2);
    } else {
      rect(ctx, p.bottom, 8, 26, 3, 6 + l);
      rect(ctx, p.bottom, 13, 26, 3, 6 + r);
      rect(ctx, p.shoe, 8, 32 + l, 3, 2);
      rect(ctx, p.shoe, 13, 32 + r, 3, 2);
    }
  }

  const y0 = lift; // top of the head region moves with the body
  // Torso.
  if (side) {
    rect(ctx, p.top, 8, 16 + y0, 8, 10);
    rect(ctx, p.topDark, 8, 24 + y0, 8, 2);
  } else {
    rect(ctx, p.top, 7, 16 + y0, 10, 10);
    rect(ctx, p.topDark, 7, 24 + y0, 10, 2);
    if (k.facing === 'down') rect(ctx, shade(p.top, 0.3), 11, 16 + y0, 2, 2);
  }
  if (p.lanyard && k.facing === 'down') {
    rect(ctx, p.lanyard, 9, 16 + y0, 1, 5);
    rect(ctx, p.lanyard, 14, 16 + y0, 1, 5);
    rect(ctx, '#f4f4f4', 10, 21 + y0, 4, 3);
  }

  paintArms(ctx, k, p, y0, side);

  // Head.
  const hy = 4 + y0 + (k.pose === 'sleep' ? 2 : 0) + (k.pose === 'sulk' ? 1 : 0);
  rect(ctx, p.skin, 7, hy + 1, 10, 10);
  rect(ctx, p.skin, 8, hy, 8, 12);
  rect(ctx, p.skinDark, 8, hy + 11, 8, 1);
  // Hair.
  rect(ctx, p.hair, 7, hy - 1, 10, 4);
  rect(ctx, p.hair, 8, hy - 2, 8, 1);
  if (k.facing === 'up') {
    rect(ctx, p.hair, 7, hy, 10, p.longHair ? 13 : 9);
  } else if (side) {
    rect(ctx, p.hair, 7, hy, 4, p.longHair ? 12 : 7);
    rect(ctx, p.skin, 16, hy + 5, 1, 2);
  } else {
    rect(ctx, p.hair, 7, hy, 1, p.longHair ? 12 : 5);
    rect(ctx, p.hair, 16, hy, 1, p.longHair ? 12 : 5);
  }
  if (p.longHair && k.facing !== 'up' && !side) {
    rect(ctx, p.hair, 6, hy + 3, 1, 9);
    rect(ctx, p.hair, 17, hy + 3, 1, 9);
  }
  // Face.
  if (k.facing !== 'up') {
    const eye = '#2a2230';
    const closed = k.pose === 'sleep' || (k.pose === 'laugh' && f === 1) || (k.pose === 'stand' && f === 1 && (k.seed & 3) === 0);
    if (side) {
      if (closed) rect(ctx, eye, 13, hy + 6, 2, 1);
      else rect(ctx, eye, 13, hy + 5, 1, 2);
      rect(ctx, p.skinDark, 16, hy + 7, 1, 1);
    } else {
      if (closed) {
        rect(ctx, eye, 9, hy + 6, 2, 1);
        rect(ctx, eye, 13, hy + 6, 2, 1);
      } else {
        rect(ctx, eye, 9, hy + 5, 1, 2);
        rect(ctx, eye, 14, hy + 5, 1, 2);
      }
      rect(ctx, '#f3a3a3', 8, hy + 8, 1, 1);
      rect(ctx, '#f3a3a3', 15, hy + 8, 1, 1);
      const mouthOpen = k.pose === 'talk' ? f === 0 : k.pose === 'laugh' || k.pose === 'cheer';
      if (mouthOpen) rect(ctx, '#7a2f3a', 11, hy + 9, 2, 1 + (k.pose === 'laugh' ? 1 : 0));
      else if (k.pose === 'sulk') rect(ctx, '#7a2f3a', 10, hy + 10, 4, 1);
      else rect(ctx, shade(p.skin, -0.35), 11, hy + 9, 2, 1);
    }
  }
  if (flip) ctx.setTransform(1, 0, 0, 1, 0, 0);
  return canvas;
}

function paintArms(ctx: Ctx2D, k: FigureKey, p: Palette, y0: number, side: boolean): void {
  const f = k.frame;
  const top = 17 + y0;
  const sleeve = p.topDark;
  const hand = p.skin;
  const armDown = (x: number, dy = 0): void => {
    rect(ctx, sleeve, x, top + dy, 2, 5);
    rect(ctx, hand, x, top + 5 + dy, 2, 2);
  };
  const armUp = (x: number, high: number): void => {
    rect(ctx, sleeve, x, top - high, 2, high + 2);
    rect(ctx, hand, x, top - high - 2, 2, 2);
  };
  // Hands held in front of the body (typing, holding, playing).
  const front = (dy: number, spread = 0): void => {
    if (side) {
      rect(ctx, sleeve, 12, top + 2 + dy, 5, 2);
      rect(ctx, hand, 17, top + 2 + dy, 2, 2);
    } else {
      rect(ctx, sleeve, 6 - spread, top, 2, 4);
      rect(ctx, sleeve, 16 + spread, top, 2, 4);
      rect(ctx, hand, 8 - spread, top + 4 + dy, 2, 2);
      rect(ctx, hand, 14 + spread, top + 4 + (k.pose === 'type' ? -dy : dy), 2, 2);
    }
  };

  switch (k.pose) {
    case 'type':
    case 'game':
    case 'play':
      front(f % 2 === 0 ? 0 : -1);
      break;
    case 'raise_hand':
      if (side) armUp(11, 8 + f);
      else {
        armDown(5);
        armUp(17, 8 + f);
      }
      break;
    case 'cheer':
      if (side) armUp(11, 9);
      else {
        armUp(4 + f, 8);
        armUp(18 - f, 8);
      }
      break;
    case 'stretch':
      if (side) armUp(11, 10);
      else {
        armUp(6, f === 0 ? 10 : 9);
        armUp(16, f === 0 ? 10 : 9);
      }
      break;
    case 'drink':
    case 'groom':
      if (side) {
        rect(ctx, sleeve, 12, top + 1, 2, 4);
        rect(ctx, hand, 13, top - 2 - f, 2, 3);
      } else {
        armDown(5);
        rect(ctx, sleeve, 16, top - 1, 2, 4);
        rect(ctx, hand, 15, top - 3 - f, 2, 3);
      }
      break;
    case 'talk':
    case 'laugh':
    case 'rps':
      if (side) front(f === 0 ? -1 : 0);
      else {
        armDown(5);
        rect(ctx, sleeve, 17, top, 2, 3);
        rect(ctx, hand, 18, top + (f === 0 ? -1 : 2), 2, 2);
      }
      break;
    case 'use':
    case 'read':
      front(f === 0 ? 0 : 1, -1);
      break;
    case 'sulk':
      front(1, -1);
      break;
    default: {
      // stand, walk, run, sit, sleep, wait: arms at the sides, swinging when walking.
      const swing = k.pose === 'walk' || k.pose === 'run' ? (f === 1 ? 1 : f === 3 ? -1 : 0) : 0;
      if (side) {
        rect(ctx, sleeve, 11 + swing, top, 2, 5);
        rect(ctx, hand, 11 + swing * 2, top + 5, 2, 2);
      } else {
        armDown(5, swing);
        armDown(17, -swing);
      }
    }
  }
  if (k.held !== 'none') paintHeld(ctx, k.held, side, top, k.pose);
}

/** The held item, in the right hand (or both hands for the big ones). */
function paintHeld(ctx: Ctx2D, held: HeldItem, side: boolean, top: number, pose: Pose): void {
  const raised = pose === 'drink' || pose === 'groom';
  const hx = side ? 16 : raised ? 14 : 16;
  const hy = raised ? top - 6 : top + 5;
  switch (held) {
    case 'coffee':
      rect(ctx, '#f4efe6', hx, hy, 4, 4);
      rect(ctx, '#6b3f24', hx, hy, 4, 1);
      rect(ctx, '#c9b9a4', hx + 4, hy + 1, 1, 2);
      break;
    case 'water':
      rect(ctx, '#bfe6ff', hx, hy, 3, 4);
      rect(ctx, '#5cb8f0', hx, hy + 2, 3, 2);
      break;
    case 'laptop':
      rect(ctx, '#b9c0ca', 6, top + 4, 12, 2);
      rect(ctx, '#59616d', 7, top - 1, 10, 5);
      rect(ctx, '#8ad3ff', 8, top, 8, 3);
      break;
    case 'papers':
      rect(ctx, '#fbfbf6', 8, top + 3, 8, 6);
      rect(ctx, '#a4b0c0', 9, top + 5, 6, 1);
      rect(ctx, '#a4b0c0', 9, top + 7, 4, 1);
      break;
    case 'box':
      rect(ctx, '#c08a52', 6, top + 1, 12, 8);
      rect(ctx, '#9a6a3a', 6, top + 4, 12, 1);
      rect(ctx, '#e0c090', 11, top + 1, 2, 8);
      break;
    case 'book':
      rect(ctx, '#b8463c', 8, top + 2, 8, 6);
      rect(ctx, '#f4efe6', 11, top + 2, 2, 6);
      break;
    case 'phone':
      rect(ctx, '#2b2f3a', hx, top + 1, 3, 5);
      rect(ctx, '#7fd0ff', hx, top + 2, 3, 3);
      break;
    case 'popcorn':
      rect(ctx, '#e8473c', hx - 1, hy, 5, 5);
      rect(ctx, '#fff6d0', hx - 1, hy - 2, 5, 2);
      rect(ctx, '#ffffff', hx, hy + 1, 1, 4);
      break;
    case 'controller':
      rect(ctx, '#3a3f4c', 8, top + 4, 8, 3);
      rect(ctx, '#e2604f', 14, top + 4, 1, 1);
      break;
    case 'paddle':
      rect(ctx, '#d23c3c', hx + 1, hy - 4, 4, 4);
      rect(ctx, '#8a5a34', hx + 2, hy, 2, 3);
      break;
    case 'lipstick':
      rect(ctx, '#d0325a', hx, hy - 2, 2, 2);
      rect(ctx, '#c9a33a', hx, hy, 2, 3);
      break;
    case 'comb':
      rect(ctx, '#4a4f5c', hx, hy, 5, 1);
      rect(ctx, '#4a4f5c', hx, hy + 1, 1, 1);
      rect(ctx, '#4a4f5c', hx + 2, hy + 1, 1, 1);
      rect(ctx, '#4a4f5c', hx + 4, hy + 1, 1, 1);
      break;
    case 'rock':
      rect(ctx, '#8b8f98', hx - 1, hy - 1, 4, 4);
      break;
    case 'paper':
      rect(ctx, '#fbfbf6', hx - 1, hy - 2, 5, 5);
      break;
    case 'scissors':
      rect(ctx, '#c7ccd6', hx, hy - 3, 1, 4);
      rect(ctx, '#c7ccd6', hx + 2, hy - 3, 1, 4);
      rect(ctx, '#e2604f', hx, hy + 1, 3, 2);
      break;
    case 'none':
      break;
  }
}
