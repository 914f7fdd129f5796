// The office's people: small pixel figures, 24 × 34 pixels a frame, four facings, every pose
// animated with a few frames. What a person looks like comes from its appearance (drawn once
// from the seed), so a character keeps its hair, clothes and accessories across frames and
// sessions. Frames are painted once, outlined, and kept in a bounded cache keyed by
// everything that changes the picture.

import { appearanceOf } from '../characters/appearance';
import type { Appearance } from '../characters/types';
import type { Facing, HeldItem, Look, Pose } from '../world/types';
import { BoundedCache } from './cache';
import { makeSurface, mix, rect, shade, type Ctx2D, type Surface } from './surface';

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
export function frameOf(pose: Pose, seconds: number): number {
  const [frames, ms] = POSE_FRAMES[pose];
  const t = seconds > 0 ? seconds * 1000 : 0;
  return Math.floor(t / ms) % frames;
}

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

  /** The frame of a character; its appearance comes from its seed, look and kind. */
  frame(k: FigureKey): Surface {
    const a = appearanceOf(k.seed, k.look, k.sub ? 'sub' : 'main');
    return this.frameFor(a, k.pose, k.facing, k.frame, k.held, k.seated);
  }

  frameFor(a: Appearance, pose: Pose, facing: Facing, frame: number, held: HeldItem, seated: boolean): Surface {
    const key = `${a.key}|${pose}|${facing}|${frame}|${held}|${seated ? 1 : 0}`;
    return this.cache.get(key, () => paintFigure(a, pose, facing, frame, held, seated));
  }

  stats() {
    return this.cache.stats();
  }
}

// ---- colours ---------------------------------------------------------------------------------

interface Colors {
  skin: string;
  skinShade: string;
  skinDark: string;
  blush: string;
  hair: string;
  hairShade: string;
  hairLight: string;
  eyes: string;
  top: string;
  topShade: string;
  topLight: string;
  accent: string;
  accentShade: string;
  bottom: string;
  bottomShade: string;
  shoes: string;
  shoesLight: string;
  acc: string;
  accShade: string;
  lanyard: string | null;
}

const colorCache = new BoundedCache<Colors>(1000);

function colorsOf(a: Appearance): Colors {
  return colorCache.get(a.key, () => ({
    skin: a.skin,
    skinShade: shade(a.skin, -0.14),
    skinDark: shade(a.skin, -0.32),
    blush: mix(a.skin, '#ff6f7a', 0.28),
    hair: a.hair,
    hairShade: shade(a.hair, -0.25),
    hairLight: shade(a.hair, 0.22),
    eyes: a.eyes,
    top: a.topColor,
    topShade: shade(a.topColor, -0.2),
    topLight: shade(a.topColor, 0.2),
    accent: a.accent,
    accentShade: shade(a.accent, -0.2),
    bottom: a.bottomColor,
    bottomShade: shade(a.bottomColor, -0.22),
    shoes: a.shoes,
    shoesLight: shade(a.shoes, 0.25),
    acc: a.accessoryColor,
    accShade: shade(a.accessoryColor, -0.28),
    lanyard: a.lanyard,
  }));
}

const OUTLINE = '#231a22';
const PUPIL = '#1c1820';
const MOUTH = '#7a2f3a';

// ---- the rig: what a pose does to the body ------------------------------------------------

type Arms =
  | 'side' | 'hold' | 'type' | 'cheer' | 'stretch' | 'raise' | 'mouth' | 'hair' | 'gesture' | 'belly'
  | 'cross' | 'fist' | 'swing' | 'game' | 'use';

interface Rig {
  seated: boolean;
  /** Rows the upper body moves down (seated) or up (negative: a bob or a jump). */
  drop: number;
  /** Extra rows for the head alone (a nod, a drooping sleeper). */
  nod: number;
  eyes: 'open' | 'closed' | 'happy';
  mouth: 'smile' | 'open' | 'wide' | 'frown' | 'flat';
  arms: Arms;
  /** Frame-dependent arm detail (swing direction, which hand is down). */
  phase: number;
  /** Leg spread for walking and running: −3..3. */
  step: number;
  /** One foot lifted (tapping while waiting). */
  tap: boolean;
}

const SEATED_POSES: ReadonlySet<Pose> = new Set<Pose>(['sit', 'type', 'sleep']);
const RAISED_ARMS: ReadonlySet<Arms> = new Set<Arms>(['cheer', 'stretch', 'raise', 'hair']);
const FRONT_ARMS: ReadonlySet<Arms> = new Set<Arms>(['hold', 'type', 'use', 'game', 'belly']);
const TWO_HANDED: ReadonlySet<HeldItem> = new Set<HeldItem>(['laptop', 'box', 'controller', 'papers', 'book']);

function rigOf(pose: Pose, f: number, held: HeldItem, seatedFlag: boolean, blink: boolean): Rig {
  const seated = seatedFlag || SEATED_POSES.has(pose);
  const r: Rig = { seated, drop: seated ? 3 : 0, nod: 0, eyes: 'open', mouth: 'smile', arms: 'side', phase: 0, step: 0, tap: false };
  switch (pose) {
    case 'stand':
      if (f === 1 && blink) r.eyes = 'closed';
      break;
    case 'sit':
      if (f === 1 && blink) r.eyes = 'closed';
      break;
    case 'walk':
      r.step = [0, 2, 0, -2][f] ?? 0;
      r.phase = [0, 1, 0, -1][f] ?? 0;
      if (f % 2 === 1) r.drop -= 1;
      break;
    case 'run':
      r.step = [1, 3, -1, -3][f] ?? 0;
      r.phase = [1, 2, -1, -2][f] ?? 0;
      if (f % 2 === 1) r.drop -= 1;
      r.mouth = 'open';
      break;
    case 'type':
      r.arms = 'type';
      r.phase = f;
      r.nod = f === 3 ? 1 : 0;
      r.mouth = 'flat';
      break;
    case 'sleep':
      r.nod = 2 + (f === 1 ? 1 : 0);
      r.eyes = 'closed';
      r.mouth = 'flat';
      break;
    case 'drink':
      r.arms = 'mouth';
      r.phase = f;
      if (f === 0) r.eyes = 'closed';
      r.mouth = f === 0 ? 'flat' : 'smile';
      break;
    case 'use':
      r.arms = 'use';
      r.phase = f;
      r.mouth = 'flat';
      break;
    case 'raise_hand':
      r.arms = 'raise';
      r.phase = f;
      r.mouth = 'open';
      break;
    case 'groom':
      r.arms = held === 'lipstick' ? 'mouth' : 'hair';
      r.phase = f;
      r.mouth = held === 'lipstick' ? 'open' : 'smile';
      break;
    case 'talk':
      r.arms = 'gesture';
      r.phase = f;
      r.mouth = f === 0 ? 'open' : 'smile';
      break;
    case 'stretch':
      r.arms = 'stretch';
      r.phase = f;
      r.drop -= f === 0 ? 1 : 0;
      r.eyes = 'closed';
      r.mouth = f === 0 ? 'open' : 'smile';
      break;
    case 'read':
      r.arms = 'hold';
      r.phase = f;
      r.nod = 1;
      r.mouth = 'flat';
      break;
    case 'play':
      r.arms = held === 'paddle' ? 'swing' : 'hold';
      r.phase = f;
      r.step = f === 0 ? 1 : -1;
      r.mouth = 'open';
      break;
    case 'wait':
      r.tap = f === 1;
      r.mouth = 'flat';
      break;
    case 'cheer':
      r.arms = 'cheer';
      r.phase = f;
      r.drop -= f === 1 ? 1 : 0;
      r.eyes = 'happy';
      r.mouth = 'wide';
      break;
    case 'laugh':
      r.arms = 'belly';
      r.phase = f;
      r.drop += f === 1 ? 1 : 0;
      r.eyes = 'happy';
      r.mouth = 'wide';
      break;
    case 'game':
      r.arms = 'game';
      r.phase = f;
      r.mouth = 'open';
      break;
    case 'rps':
      r.arms = 'fist';
      r.phase = f;
      r.mouth = 'open';
      break;
    case 'sulk':
      r.arms = 'cross';
      r.nod = 1;
      r.mouth = 'frown';
      break;
  }
  // Things carried in both hands are held in front whatever else the pose does (a sleeper
  // keeps them on the lap).
  if (TWO_HANDED.has(held) && !FRONT_ARMS.has(r.arms) && pose !== 'sleep') r.arms = 'hold';
  if (held === 'controller' && r.arms === 'hold') r.arms = 'game';
  return r;
}

// ---- painting --------------------------------------------------------------------------------

let scratch: { canvas: Surface; ctx: Ctx2D } | null = null;
let silhouette: { canvas: Surface; ctx: Ctx2D } | null = null;

/** Paints one frame: the figure on a scratch surface, then its dark outline and the figure on top. */
export function paintFigure(a: Appearance, pose: Pose, facing: Facing, frame: number, held: HeldItem, seatedFlag: boolean): Surface {
  scratch ??= makeSurface(FIGURE_W, FIGURE_H);
  silhouette ??= makeSurface(FIGURE_W, FIGURE_H);
  const ctx = scratch.ctx;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, FIGURE_W, FIGURE_H);
  const c = colorsOf(a);
  // A blink on the second resting frame for about a third of the people, chosen by their key.
  const blink = (a.key.length + a.key.charCodeAt(3)) % 3 === 0;
  const rig = rigOf(pose, frame, held, seatedFlag, blink);
  if (facing === 'left') {
    ctx.translate(FIGURE_W, 0);
    ctx.scale(-1, 1);
  }
  const p = new Painter(ctx, a, c, rig, held, facing === 'down' ? 'down' : facing === 'up' ? 'up' : 'side');
  p.paint();
  ctx.setTransform(1, 0, 0, 1, 0, 0);

  const s = silhouette.ctx;
  s.globalCompositeOperation = 'source-over';
  s.clearRect(0, 0, FIGURE_W, FIGURE_H);
  s.drawImage(scratch.canvas as CanvasImageSource, 0, 0);
  s.globalCompositeOperation = 'source-in';
  s.fillStyle = OUTLINE;
  s.fillRect(0, 0, FIGURE_W, FIGURE_H);
  s.globalCompositeOperation = 'source-over';

  const out = makeSurface(FIGURE_W, FIGURE_H);
  const o = out.ctx;
  o.drawImage(silhouette.canvas as CanvasImageSource, -1, 0);
  o.drawImage(silhouette.canvas as CanvasImageSource, 1, 0);
  o.drawImage(silhouette.canvas as CanvasImageSource, 0, -1);
  o.drawImage(silhouette.canvas as CanvasImageSource, 0, 1);
  o.drawImage(scratch.canvas as CanvasImageSource, 0, 0);
  return out.canvas;
}

type View = 'down' | 'up' | 'side';

/** One frame's painting; `side` is drawn facing right (left is its mirror). */
class Painter {
  /** Top row of the head's skin. */
  private readonly hy: number;
  /** Top row of the torso. */
  private readonly ty: number;
  /** Where the hands ended up: [x, y] of each 2 × 2 hand (front hand = `r`). */
  private lx = 0;
  private ly = 0;
  private rx = 0;
  private ry = 0;

  constructor(
    private readonly ctx: Ctx2D,
    private readonly a: Appearance,
    private readonly c: Colors,
    private readonly rig: Rig,
    private readonly held: HeldItem,
    private readonly view: View,
  ) {
    this.ty = 16 + rig.drop;
    this.hy = 6 + rig.drop + rig.nod;
  }

  private r(color: string, x: number, y: number, w: number, h: number): void {
    rect(this.ctx, color, x, y, w, h);
  }

  paint(): void {
    if (this.view === 'down') {
      this.backHairDown();
      this.legsFront();
      this.torsoDown();
      this.armsDown();
      this.headDown();
      this.heldItem();
    } else if (this.view === 'up') {
      this.legsFront();
      if (TWO_HANDED.has(this.held)) {
        // Held in front: only its edges show past the body.
        this.lx = 8;
        this.rx = 14;
        this.ly = this.ry = this.ty + 4;
        this.heldItem();
      }
      this.torsoUp();
      this.armsUp();
      this.headUp();
      if (!TWO_HANDED.has(this.held)) this.heldItem();
    } else {
      // An arm raised in profile passes behind the head: only what shows above it is seen,
      // and a hand at the hair comes back in front.
      const raised = RAISED_ARMS.has(this.rig.arms);
      this.backArmSide();
      this.legsSide();
      this.torsoSide();
      if (raised) this.armSide();
      this.headSide();
      if (!raised) this.armSide();
      else if (this.rig.arms === 'hair') this.hand(this.rx, this.ry);
      this.heldItem();
    }
  }

  // ---- legs -------------------------------------------------------------------------------

  private legColor(row: number, top: number): string {
    // Shorts end three rows below the hip; a skirt's legs are bare.
    if (this.a.bottom === 'shorts' && row >= top + 3) return this.c.skin;
    if (this.a.bottom === 'skirt') return this.c.skin;
    return this.c.bottom;
  }

  private leg(x: number, top: number, bottom: number, w = 3): void {
    for (let y = top; y <= bottom; y++) this.r(this.legColor(y, top), x, y, w, 1);
  }

  /** Legs seen from the front or the back (the view's down and up). */
  private legsFront(): void {
    const { c, rig } = this;
    const up = this.view === 'up';
    if (rig.seated) {
      if (up) {
        this.r(c.bottom, 7, 28, 10, 2);
        if (this.a.bottom === 'skirt') this.r(c.bottomShade, 6, 28, 12, 2);
        return;
      }
      // Thighs come towards us, then the shins go down to the floor.
      // The lap: thighs towards us, their tops catching the light, knees apart.
      this.r(c.bottom, 6, 28, 12, 2);
      this.r(shade(c.bottom, 0.14), 7, 28, 4, 1);
      this.r(shade(c.bottom, 0.14), 13, 28, 4, 1);
      this.r(c.bottomShade, 11, 28, 2, 2);
      if (this.a.bottom === 'skirt') this.r(c.bottomShade, 6, 29, 12, 1);
      const shin = this.a.bottom === 'pants' ? c.bottom : c.skin;
      this.r(shin, 8, 30, 3, 1);
      this.r(shin, 13, 30, 3, 1);
      this.shoe(7, 31, 4);
      this.shoe(13, 31, 4);
      return;
    }
    const s = rig.step;
    // Seen from the front a stride shows as the trailing foot lifted.
    const lDy = s < 0 ? -1 : 0;
    const rDy = s > 0 ? -1 : 0;
    const lTap = rig.tap ? -1 : 0;
    this.r(c.bottom, 7, 24, 10, 1);
    this.leg(8, 25, 30 + lDy);
    this.leg(13, 25, 30 + rDy + lTap);
    this.shoe(7, 31 + lDy, 4);
    this.shoe(13, 31 + rDy + lTap, 4);
    if (this.a.bottom === 'skirt') this.skirt(24);
  }

  private skirt(top: number): void {
    const { c } = this;
    this.r(c.bottom, 7, top, 10, 2);
    this.r(c.bottom, 6, top + 2, 12, 2);
    this.r(c.bottomShade, 6, top + 4, 12, 1);
    this.r(c.bottomShade, 10, top + 1, 1, 3);
  }

  private shoe(x: number, y: number, w: number): void {
    const up = this.view === 'up';
    this.r(this.c.shoes, x, y, w, 2);
    if (!up) this.r(this.c.shoesLight, x + 1, y, w - 2, 1);
  }

  private legsSide(): void {
    const { c, rig } = this;
    if (rig.seated) {
      // Thigh forwards, shin down, foot forwards.
      const skirt = this.a.bottom === 'skirt';
      this.r(c.bottom, 8, 27, 9, 3);
      if (skirt) this.r(c.bottomShade, 15, 29, 3, 1);
      const shin = this.a.bottom === 'pants' ? c.bottom : c.skin;
      this.r(shin, 14, 30, 3, 1);
      this.r(c.shoes, 14, 31, 5, 2);
      this.r(c.shoesLight, 15, 31, 3, 1);
      return;
    }
    const s = rig.step;
    // The far leg first, darker.
    for (let y = 25; y <= 30; y++) this.r(shade(this.legColor(y, 25), -0.15), 10 - s, y, 3, 1);
    this.r(shade(c.shoes, -0.15), 10 - s, 31, 4, 2);
    this.leg(11 + s, 25, 30 - (rig.tap ? 1 : 0));
    this.r(c.shoes, 11 + s, 31 - (rig.tap ? 1 : 0), 4, 2);
    this.r(c.shoesLight, 12 + s, 31 - (rig.tap ? 1 : 0), 2, 1);
    this.r(c.bottom, 9, 24, 7, 1);
    if (this.a.bottom === 'skirt') {
      this.r(c.bottom, 9, 24, 7, 2);
      this.r(c.bottom, 8, 26, 9, 2);
      this.r(c.bottomShade, 8, 28, 9, 1);
    }
  }

  // ---- torso ------------------------------------------------------------------------------

  private sleeveLong(): boolean {
    const t = this.a.top;
    return t !== 'tshirt' && t !== 'polo';
  }

  private torsoDown(): void {
    const { c, a } = this;
    const y = this.ty;
    this.r(c.skinShade, 10, y - 1, 4, 1); // neck
    this.r(c.top, 8, y, 8, 1);
    this.r(c.top, 7, y + 1, 10, 8);
    this.r(c.topShade, 7, y + 7, 10, 1);
    switch (a.top) {
      case 'tshirt':
        this.r(c.skinShade, 10, y, 4, 1);
        this.r(c.accent, 7, y + 4, 10, 1);
        break;
      case 'hoodie':
        this.r(c.topLight, 8, y, 8, 1);
        this.r(c.topShade, 10, y, 4, 1);
        this.r(c.accent, 10, y + 1, 1, 3);
        this.r(c.accent, 13, y + 1, 1, 3);
        this.r(c.topShade, 9, y + 5, 6, 2);
        break;
      case 'shirt_tie':
        this.r(c.topShade, 7, y + 1, 1, 7);
        this.r(shade(c.top, 0.3), 9, y, 2, 1);
        this.r(shade(c.top, 0.3), 13, y, 2, 1);
        this.r(c.accent, 11, y, 2, 1);
        this.r(c.accentShade, 11, y + 1, 2, 1);
        this.r(c.accent, 11, y + 2, 2, 4);
        this.r(c.accentShade, 11, y + 6, 2, 1);
        break;
      case 'sweater':
        this.r(c.accent, 7, y + 3, 10, 1);
        this.r(c.accent, 7, y + 5, 10, 1);
        this.r(c.topShade, 10, y, 4, 1);
        break;
      case 'jacket':
        this.r(c.accent, 10, y, 4, 1);
        this.r(c.accent, 10, y + 1, 4, 2);
        this.r(c.accent, 11, y + 3, 2, 2);
        this.r(c.topLight, 9, y + 1, 1, 3);
        this.r(c.topLight, 14, y + 1, 1, 3);
        this.r(c.topShade, 11, y + 5, 1, 3);
        break;
      case 'blouse':
        this.r(c.accent, 9, y, 2, 1);
        this.r(c.accent, 13, y, 2, 1);
        this.r(c.skin, 11, y, 2, 2);
        this.r(c.accent, 11, y + 3, 2, 1);
        this.r(c.accent, 11, y + 5, 2, 1);
        break;
      case 'polo':
        this.r(c.accent, 9, y, 2, 1);
        this.r(c.accent, 13, y, 2, 1);
        this.r(c.skin, 11, y, 2, 1);
        this.r(c.topShade, 11, y + 1, 2, 2);
        this.r(c.accent, 7, y + 7, 10, 1);
        break;
    }
    if (c.lanyard) {
      this.r(c.lanyard, 9, y, 1, 3);
      this.r(c.lanyard, 14, y, 1, 3);
      this.r(c.lanyard, 10, y + 3, 1, 1);
      this.r(c.lanyard, 13, y + 3, 1, 1);
      this.r('#f6f6f2', 10, y + 4, 4, 3);
      this.r(c.lanyard, 10, y + 4, 4, 1);
    }
  }

  private torsoUp(): void {
    const { c, a } = this;
    const y = this.ty;
    this.r(c.top, 8, y, 8, 1);
    this.r(c.top, 7, y + 1, 10, 8);
    this.r(c.topShade, 7, y + 7, 10, 1);
    if (a.top === 'hoodie') {
      this.r(c.topShade, 9, y, 6, 3);
      this.r(c.topLight, 10, y, 4, 2);
    } else if (a.top === 'jacket') {
      this.r(c.topShade, 11, y + 2, 1, 6);
    } else if (a.top === 'polo' || a.top === 'shirt_tie') {
      this.r(a.top === 'polo' ? c.accent : shade(c.top, 0.3), 9, y, 6, 1);
    } else if (a.top === 'sweater') {
      this.r(c.accent, 7, y + 3, 10, 1);
      this.r(c.accent, 7, y + 5, 10, 1);
    } else if (a.top === 'tshirt') {
      this.r(c.accent, 7, y + 4, 10, 1);
    }
    if (c.lanyard) this.r(c.lanyard, 9, y, 6, 1);
  }

  private torsoSide(): void {
    const { c, a } = this;
    const y = this.ty;
    this.r(c.skinShade, 11, y - 1, 3, 1);
    this.r(c.top, 9, y, 6, 1);
    this.r(c.top, 8, y + 1, 8, 8);
    this.r(c.topShade, 8, y + 7, 8, 1);
    this.r(c.topShade, 8, y + 1, 1, 6);
    switch (a.top) {
      case 'hoodie':
        this.r(c.topShade, 8, y, 3, 3);
        this.r(c.accent, 14, y + 1, 1, 3);
        this.r(c.topShade, 13, y + 5, 3, 2);
        break;
      case 'shirt_tie':
        this.r(c.accent, 15, y, 1, 6);
        break;
      case 'jacket':
        this.r(c.accent, 14, y, 2, 3);
        this.r(c.topLight, 13, y + 1, 1, 3);
        break;
      case 'sweater':
        this.r(c.accent, 8, y + 3, 8, 1);
        this.r(c.accent, 8, y + 5, 8, 1);
        break;
      case 'tshirt':
        this.r(c.accent, 8, y + 4, 8, 1);
        break;
      case 'polo':
        this.r(c.accent, 12, y, 3, 1);
        this.r(c.accent, 8, y + 7, 8, 1);
        break;
      case 'blouse':
        this.r(c.accent, 13, y, 2, 1);
        this.r(c.accent, 15, y + 3, 1, 1);
        this.r(c.accent, 15, y + 5, 1, 1);
        break;
    }
    if (c.lanyard) {
      this.r(c.lanyard, 13, y, 1, 3);
      this.r('#f6f6f2', 14, y + 3, 2, 3);
      this.r(c.lanyard, 14, y + 3, 2, 1);
    }
  }

  // ---- arms -------------------------------------------------------------------------------

  /** A vertical arm from row `y0` down to the hand at rows `y1`, `y1 + 1`. */
  private armV(x: number, y0: number, y1: number): void {
    const long = this.sleeveLong();
    const sleeve = this.c.top;
    // The column next to the body a shade darker, so that the arm stands off the top.
    const inner = x < 12 ? x + 1 : x;
    for (let y = y0; y < y1; y++) {
      const bare = !long && y >= y0 + 2;
      this.r(bare ? this.c.skin : y === y0 ? this.c.topShade : sleeve, x, y, 2, 1);
      if (y > y0) this.r(bare ? this.c.skinShade : this.c.topShade, inner, y, 1, 1);
    }
    this.hand(x, y1);
  }

  /** An arm raised from the shoulder at row `y0` up to the hand at `hy`. */
  private armUp(x: number, y0: number, top: number): void {
    const long = this.sleeveLong();
    for (let y = top + 2; y <= y0; y++) this.r(long || y > y0 - 2 ? this.c.top : this.c.skin, x, y, 2, 1);
    this.hand(x, top);
  }

  private hand(x: number, y: number): void {
    this.r(this.c.skin, x, y, 2, 2);
    this.r(this.c.skinShade, x, y + 1, 2, 1);
  }

  private sleeveColor(): string {
    return this.sleeveLong() ? this.c.top : this.c.skin;
  }

  private armsDown(): void {
    const { rig, c } = this;
    const y = this.ty;
    const sl = this.sleeveColor();
    const setHands = (lx: number, ly: number, rx: number, ry: number): void => {
      this.lx = lx;
      this.ly = ly;
      this.rx = rx;
      this.ry = ry;
    };
    // Forearms bent in towards the middle, hands at (lx, hy) and (rx, hy).
    const bent = (lhx: number, lhy: number, rhx: number, rhy: number): void => {
      this.r(c.top, 5, y + 1, 2, 3);
      this.r(c.top, 17, y + 1, 2, 3);
      this.r(sl, 6, y + 4, 2, Math.max(1, lhy - y - 4));
      this.r(sl, 16, y + 4, 2, Math.max(1, rhy - y - 4));
      this.r(sl, Math.min(7, lhx), lhy, Math.max(1, 8 - lhx), 1);
      this.r(sl, 16, rhy, Math.max(1, rhx - 15), 1);
      this.hand(lhx, lhy);
      this.hand(rhx, rhy);
      setHands(lhx, lhy, rhx, rhy);
    };
    switch (rig.arms) {
      case 'side': {
        const sw = rig.phase;
        this.armV(5, y + 1, y + 7 + (sw > 0 ? 1 : sw < 0 ? -1 : 0));
        this.armV(17, y + 1, y + 7 + (sw > 0 ? -1 : sw < 0 ? 1 : 0));
        setHands(5, y + 7, 17, y + 7);
        break;
      }
      case 'hold':
        bent(8, y + 4 + (rig.phase === 1 ? 1 : 0), 14, y + 4 + (rig.phase === 1 ? 1 : 0));
        break;
      case 'type': {
        const a = rig.phase % 2 === 0 ? 0 : 1;
        bent(8, y + 5 + a, 14, y + 6 - a);
        break;
      }
      case 'use':
        bent(8, y + 3 + rig.phase, 14, y + 4 - rig.phase);
        break;
      case 'game':
        bent(9, y + 5, 13, y + 5 - rig.phase);
        break;
      case 'belly':
        bent(8, y + 5 - rig.phase, 14, y + 5 - rig.phase);
        break;
      case 'cross':
        this.r(c.top, 5, y + 1, 2, 4);
        this.r(c.top, 17, y + 1, 2, 4);
        this.r(c.topShade, 6, y + 3, 12, 2);
        this.r(sl, 7, y + 3, 10, 1);
        this.r(c.skin, 6, y + 4, 2, 1);
        this.r(c.skin, 16, y + 4, 2, 1);
        setHands(6, y + 3, 16, y + 3);
        break;
      case 'cheer': {
        const sp = rig.phase;
        this.armUp(4 - sp, y + 1, y - 9 - sp);
        this.armUp(18 + sp, y + 1, y - 9 - sp);
        setHands(4 - sp, y - 9 - sp, 18 + sp, y - 9 - sp);
        break;
      }
      case 'stretch':
        if (rig.phase === 0) {
          this.armUp(5, y + 1, this.hy - 3);
          this.armUp(17, y + 1, this.hy - 3);
          this.r(c.skin, 7, this.hy - 4, 10, 2);
          setHands(7, this.hy - 4, 15, this.hy - 4);
        } else {
          this.armUp(4, y + 1, this.hy - 1);
          this.armUp(18, y + 1, this.hy - 1);
          setHands(4, this.hy - 1, 18, this.hy - 1);
        }
        break;
      case 'raise':
        this.armV(5, y + 1, y + 7);
        this.armUp(17 + rig.phase, y + 1, this.hy - 4);
        setHands(5, y + 7, 17 + rig.phase, this.hy - 4);
        break;
      case 'mouth': {
        this.armV(5, y + 1, y + 7);
        const hy = rig.phase === 0 ? this.hy + 8 : y + 2;
        // The cup at the mouth, or lowered to the chest between sips.
        if (hy < y) {
          this.r(c.top, 17, y + 1, 2, 2);
          this.r(sl, 16, hy + 1, 2, y + 1 - hy);
        } else this.r(c.top, 17, y + 1, 2, 3);
        this.hand(15, hy);
        setHands(5, y + 7, 15, hy);
        break;
      }
      case 'hair': {
        this.armV(5, y + 1, y + 7);
        const hy = this.hy + 2 + rig.phase;
        this.armUp(17, y + 1, hy);
        setHands(5, y + 7, 17, hy);
        break;
      }
      case 'gesture': {
        this.armV(5, y + 1, y + 7);
        const hy = rig.phase === 0 ? y + 2 : y + 4;
        this.r(c.top, 17, y + 1, 2, 2);
        this.r(sl, 18, y + 3, 2, 1);
        this.hand(19, hy);
        setHands(5, y + 7, 19, hy);
        break;
      }
      case 'fist': {
        this.armV(5, y + 1, y + 7);
        const hy = rig.phase === 0 ? y + 2 : y + 4;
        this.r(c.top, 17, y + 1, 2, 3);
        this.r(sl, 16, y + 4, 2, 1);
        this.hand(15, hy);
        setHands(5, y + 7, 15, hy);
        break;
      }
      case 'swing': {
        this.armV(5, y + 1, y + 7);
        if (rig.phase === 0) {
          this.r(c.top, 17, y + 1, 2, 2);
          this.r(sl, 19, y + 2, 1, 2);
          this.hand(20, y + 1);
          setHands(5, y + 7, 20, y + 1);
        } else {
          this.r(c.top, 17, y + 1, 2, 3);
          this.r(sl, 14, y + 4, 4, 1);
          this.hand(13, y + 4);
          setHands(5, y + 7, 13, y + 4);
        }
        break;
      }
    }
  }

  private armsUp(): void {
    const { rig, c } = this;
    const y = this.ty;
    const sl = this.sleeveColor();
    switch (rig.arms) {
      case 'side': {
        const sw = rig.phase;
        this.armV(5, y + 1, y + 7 + (sw > 0 ? -1 : sw < 0 ? 1 : 0));
        this.armV(17, y + 1, y + 7 + (sw > 0 ? 1 : sw < 0 ? -1 : 0));
        this.lx = 5;
        this.ly = y + 7;
        this.rx = 17;
        this.ry = y + 7;
        return;
      }
      case 'cheer':
      case 'stretch':
      case 'raise':
      case 'hair': {
        const high = rig.arms === 'hair' ? this.hy + 2 + rig.phase : rig.arms === 'stretch' ? this.hy - 3 : y - 9;
        if (rig.arms === 'raise' || rig.arms === 'hair') this.armV(5, y + 1, y + 7);
        else this.armUp(4 - (rig.arms === 'cheer' ? rig.phase : 0), y + 1, high);
        this.armUp(18 + (rig.arms === 'cheer' || rig.arms === 'raise' ? rig.phase : 0) - (rig.arms === 'hair' ? 1 : 0), y + 1, high);
        this.rx = 17;
        this.ry = high;
        return;
      }
      default: {
        // Hands in front of the body: only the elbows show from behind, moving with the work.
        const bob = rig.arms === 'type' || rig.arms === 'use' || rig.arms === 'game' ? rig.phase % 2 : 0;
        this.r(c.top, 5, y + 1, 2, 4);
        this.r(c.top, 17, y + 1, 2, 4);
        this.r(sl, 5, y + 5 - bob, 2, 1);
        this.r(sl, 17, y + 4 + bob, 2, 1);
        this.rx = 14;
        this.ry = y + 4;
        this.lx = 8;
        this.ly = y + 4;
      }
    }
  }

  private backArmSide(): void {
    const { rig, c } = this;
    const y = this.ty;
    const dark = shade(this.sleeveColor(), -0.2);
    if (rig.arms === 'side' && rig.phase !== 0) {
      const sw = -rig.phase;
      this.r(shade(c.top, -0.2), 11, y + 1, 2, 3);
      this.r(dark, 11 + sw, y + 4, 2, 3);
      this.r(c.skinShade, 11 + sw, y + 7, 2, 2);
    } else if (rig.arms === 'cheer' || rig.arms === 'stretch') {
      const top = this.hy - 4;
      this.r(dark, 9, top + 2, 2, y - top - 1);
      this.r(c.skinShade, 9, top, 2, 2);
    }
  }

  private armSide(): void {
    const { rig, c } = this;
    const y = this.ty;
    const sl = this.sleeveColor();
    const set = (x: number, hy: number): void => {
      this.rx = x;
      this.ry = hy;
      this.lx = x;
      this.ly = hy;
    };
    // The near arm over the body: its back edge a shade darker so that it reads on a top of
    // the same colour.
    const upper = (x: number, rows: number): void => {
      this.r(c.topShade, x, y + 1, 1, rows);
      this.r(c.top, x + 1, y + 1, 1, rows);
    };
    const forward = (hy: number, reach = 17): void => {
      upper(11, Math.max(2, hy - y));
      this.r(sl, 11, hy, reach - 11, 1);
      this.r(sl === c.skin ? c.skinShade : c.topShade, 11, hy + 1, reach - 11, 1);
      this.hand(reach, hy);
      set(reach, hy);
    };
    switch (rig.arms) {
      case 'side': {
        const sw = rig.phase;
        upper(11, 3);
        this.r(sl === c.skin ? c.skinShade : c.topShade, 11 + Math.sign(sw), y + 4, 1, 3);
        this.r(sl, 12 + Math.sign(sw), y + 4, 1, 3);
        this.hand(11 + sw, y + 7);
        set(11 + sw, y + 7);
        break;
      }
      case 'hold':
        forward(y + 3 + (rig.phase === 1 ? 1 : 0), 15);
        break;
      case 'type':
        forward(y + 4 + (rig.phase % 2), 16);
        break;
      case 'use':
        forward(y + 3 + rig.phase, 16);
        break;
      case 'game':
        forward(y + 4 - rig.phase, 15);
        break;
      case 'belly':
        forward(y + 5 - rig.phase, 14);
        break;
      case 'cross':
        this.r(c.top, 11, y + 1, 2, 3);
        this.r(sl, 11, y + 3, 4, 2);
        this.r(c.skin, 14, y + 3, 1, 1);
        set(14, y + 3);
        break;
      case 'cheer':
      case 'stretch':
      case 'raise': {
        // The hand clears the top of the head.
        const top = this.hy - 4;
        const x = rig.arms === 'raise' ? 13 + rig.phase : rig.arms === 'cheer' ? 13 : 11;
        this.armUp(x, y + 1, top);
        set(x, top);
        break;
      }
      case 'mouth': {
        const hy = rig.phase === 0 ? this.hy + 7 : y + 2;
        this.r(c.top, 11, y + 1, 2, 3);
        this.r(sl, 13, hy + 2, 2, y + 3 - hy);
        this.hand(14, hy);
        set(14, hy);
        break;
      }
      case 'hair': {
        const hy = this.hy + 1 + rig.phase;
        this.armUp(10, y + 1, hy);
        set(10, hy);
        break;
      }
      case 'gesture':
        forward(rig.phase === 0 ? y + 1 : y + 3, 17);
        break;
      case 'fist':
        forward(rig.phase === 0 ? y + 1 : y + 3, 17);
        break;
      case 'swing':
        if (rig.phase === 0) {
          this.r(c.top, 10, y + 1, 2, 3);
          this.r(sl, 7, y + 3, 4, 1);
          this.hand(5, y + 2);
          set(5, y + 2);
        } else forward(y + 2, 18);
        break;
    }
  }

  // ---- heads ------------------------------------------------------------------------------

  private skull(x0: number): void {
    const { c } = this;
    const h = this.hy;
    this.r(c.skin, x0 + 1, h, 10, 2);
    this.r(c.skin, x0, h + 2, 12, 7);
    this.r(c.skin, x0 + 1, h + 9, 10, 1);
    this.r(c.skinShade, x0 + 2, h + 9, 8, 1);
  }

  private headDown(): void {
    const { c, a, rig } = this;
    const h = this.hy;
    this.skull(6);
    // Ears.
    this.r(c.skinShade, 5, h + 5, 1, 2);
    this.r(c.skinShade, 18, h + 5, 1, 2);
    // Eyes.
    if (rig.eyes === 'open') {
      this.r(PUPIL, 9, h + 5, 1, 2);
      this.r(PUPIL, 14, h + 5, 1, 2);
      this.r(c.eyes, 9, h + 6, 1, 1);
      this.r(c.eyes, 14, h + 6, 1, 1);
      this.r(shade(a.hair, -0.1), 8, h + 4, 2, 1);
      this.r(shade(a.hair, -0.1), 14, h + 4, 2, 1);
      if (a.look === 'f') {
        // Lashes at the outer corners.
        this.r(PUPIL, 8, h + 5, 1, 1);
        this.r(PUPIL, 15, h + 5, 1, 1);
      }
    } else if (rig.eyes === 'closed') {
      this.r(PUPIL, 8, h + 6, 2, 1);
      this.r(PUPIL, 14, h + 6, 2, 1);
    } else {
      this.r(PUPIL, 8, h + 6, 1, 1);
      this.r(PUPIL, 9, h + 5, 1, 1);
      this.r(PUPIL, 10, h + 6, 1, 1);
      this.r(PUPIL, 13, h + 6, 1, 1);
      this.r(PUPIL, 14, h + 5, 1, 1);
      this.r(PUPIL, 15, h + 6, 1, 1);
    }
    this.r(c.blush, 7, h + 7, 2, 1);
    this.r(c.blush, 15, h + 7, 2, 1);
    this.facialHairDown();
    this.mouthDown();
    this.hairDown();
    this.accessoryDown();
  }

  private mouthDown(): void {
    const { c, rig } = this;
    const h = this.hy;
    switch (rig.mouth) {
      case 'smile':
        this.r(c.skinDark, 11, h + 8, 2, 1);
        this.r(c.skinDark, 10, h + 7, 1, 1);
        this.r(c.skinDark, 13, h + 7, 1, 1);
        break;
      case 'flat':
        this.r(c.skinDark, 11, h + 8, 2, 1);
        break;
      case 'open':
        this.r(MOUTH, 11, h + 7, 2, 2);
        break;
      case 'wide':
        this.r(MOUTH, 10, h + 7, 4, 2);
        this.r('#f4f0ec', 10, h + 7, 4, 1);
        break;
      case 'frown':
        this.r(c.skinDark, 11, h + 7, 2, 1);
        this.r(c.skinDark, 10, h + 8, 1, 1);
        this.r(c.skinDark, 13, h + 8, 1, 1);
        break;
    }
  }

  private facialHairDown(): void {
    const { c, a } = this;
    const h = this.hy;
    const hair = c.hair;
    switch (a.facialHair) {
      case 'stubble':
        this.r(mix(c.skin, hair, 0.35), 7, h + 8, 10, 1);
        this.r(mix(c.skin, hair, 0.35), 8, h + 9, 8, 1);
        break;
      case 'beard':
        this.r(hair, 6, h + 6, 1, 3);
        this.r(hair, 17, h + 6, 1, 3);
        this.r(hair, 7, h + 7, 10, 3);
        this.r(c.hairShade, 9, h + 10, 6, 1);
        this.r(c.skin, 10, h + 7, 4, 1);
        break;
      case 'mustache':
        this.r(hair, 9, h + 7, 6, 1);
        this.r(c.hairShade, 9, h + 8, 1, 1);
        this.r(c.hairShade, 14, h + 8, 1, 1);
        break;
      case 'goatee':
        this.r(hair, 10, h + 7, 4, 1);
        this.r(hair, 10, h + 9, 4, 2);
        break;
    }
  }

  /** Hair that hangs behind the head and shoulders when seen from the front. */
  private backHairDown(): void {
    const { c, a } = this;
    const h = this.hy;
    switch (a.hairStyle) {
      case 'long':
        this.r(c.hairShade, 5, h + 2, 14, 14);
        this.r(c.hair, 5, h + 2, 2, 13);
        this.r(c.hair, 17, h + 2, 2, 13);
        break;
      case 'wavy':
        this.r(c.hairShade, 5, h + 2, 14, 10);
        break;
      case 'afro':
        this.r(c.hair, 3, h - 3, 18, 12);
        this.r(c.hair, 4, h - 4, 16, 1);
        this.r(c.hair, 2, h, 20, 6);
        break;
      case 'pigtails':
        this.r(c.hair, 2, h + 3, 4, 8);
        this.r(c.hair, 18, h + 3, 4, 8);
        this.r(c.hairShade, 2, h + 9, 4, 2);
        this.r(c.hairShade, 18, h + 9, 4, 2);
        break;
      case 'bob':
        this.r(c.hairShade, 5, h + 2, 14, 8);
        break;
    }
  }

  private hairDown(): void {
    const { c, a } = this;
    const h = this.hy;
    const H = c.hair;
    const S = c.hairShade;
    const L = c.hairLight;
    const cap = (top = h - 2): void => {
      this.r(H, 7, top, 10, h + 1 - top);
      this.r(H, 6, top + 1, 12, h + 2 - top);
      this.r(L, 9, top, 4, 1);
    };
    switch (a.hairStyle) {
      case 'short':
        cap();
        this.r(H, 6, h + 1, 1, 4);
        this.r(H, 17, h + 1, 1, 4);
        this.r(H, 7, h + 2, 4, 1);
        this.r(H, 13, h + 2, 3, 1);
        break;
      case 'buzz': {
        const b = mix(c.skin, H, 0.6);
        this.r(b, 7, h - 1, 10, 2);
        this.r(b, 6, h, 12, 2);
        this.r(b, 6, h + 2, 1, 2);
        this.r(b, 17, h + 2, 1, 2);
        break;
      }
      case 'spiky':
        cap();
        for (let x = 6; x <= 16; x += 2) this.r(H, x, h - 3, 1, 1);
        this.r(H, 7, h - 4, 1, 1);
        this.r(H, 11, h - 4, 1, 1);
        this.r(H, 15, h - 4, 1, 1);
        this.r(H, 6, h + 1, 1, 3);
        this.r(H, 17, h + 1, 1, 3);
        this.r(H, 8, h + 2, 1, 1);
        this.r(H, 11, h + 2, 1, 1);
        this.r(H, 14, h + 2, 1, 1);
        break;
      case 'side_part':
        cap();
        this.r(H, 6, h + 1, 1, 4);
        this.r(H, 17, h + 1, 1, 4);
        this.r(H, 6, h + 2, 7, 1);
        this.r(H, 6, h + 3, 4, 1);
        this.r(S, 13, h - 1, 1, 3);
        break;
      case 'curly':
        cap(h - 3);
        for (let x = 5; x <= 18; x += 2) this.r(H, x, h - 2 + (x % 4 === 1 ? -1 : 0), 1, 2);
        this.r(H, 5, h, 2, 6);
        this.r(H, 17, h, 2, 6);
        this.r(S, 5, h + 2, 1, 1);
        this.r(S, 18, h + 4, 1, 1);
        this.r(H, 7, h + 2, 2, 1);
        this.r(H, 10, h + 2, 2, 1);
        this.r(H, 14, h + 2, 2, 1);
        this.r(L, 8, h - 2, 1, 1);
        this.r(L, 13, h - 1, 1, 1);
        break;
      case 'afro':
        this.r(H, 5, h - 3, 14, 5);
        this.r(S, 6, h + 2, 12, 1);
        this.r(L, 8, h - 4, 3, 1);
        this.r(L, 14, h - 2, 2, 1);
        break;
      case 'bob':
        cap();
        this.r(H, 5, h + 1, 2, 9);
        this.r(H, 17, h + 1, 2, 9);
        this.r(H, 6, h + 2, 12, 1);
        this.r(S, 5, h + 9, 2, 1);
        this.r(S, 17, h + 9, 2, 1);
        break;
      case 'long':
        cap();
        this.r(H, 5, h + 1, 2, 3);
        this.r(H, 17, h + 1, 2, 3);
        this.r(H, 7, h + 2, 3, 1);
        this.r(H, 12, h + 2, 5, 1);
        this.r(H, 11, h + 1, 1, 1);
        break;
      case 'ponytail':
        cap();
        this.r(H, 6, h + 1, 1, 4);
        this.r(H, 17, h + 1, 1, 4);
        this.r(H, 7, h + 2, 10, 1);
        this.r(S, 18, h + 3, 2, 6);
        this.r(c.accent, 17, h + 2, 1, 1);
        break;
      case 'bun':
        cap();
        this.r(H, 10, h - 4, 4, 1);
        this.r(H, 9, h - 3, 6, 2);
        this.r(L, 10, h - 4, 2, 1);
        this.r(S, 9, h - 2, 6, 1);
        this.r(H, 6, h + 1, 1, 4);
        this.r(H, 17, h + 1, 1, 4);
        this.r(H, 7, h + 2, 10, 1);
        break;
      case 'pigtails':
        cap();
        this.r(H, 6, h + 1, 1, 3);
        this.r(H, 17, h + 1, 1, 3);
        this.r(H, 7, h + 2, 3, 1);
        this.r(H, 12, h + 2, 5, 1);
        this.r(c.accent, 5, h + 3, 2, 1);
        this.r(c.accent, 17, h + 3, 2, 1);
        break;
      case 'mohawk': {
        const side = mix(c.skin, H, 0.25);
        this.r(side, 7, h - 1, 10, 2);
        this.r(side, 6, h + 1, 12, 1);
        this.r(H, 10, h - 4, 4, 6);
        this.r(L, 11, h - 4, 1, 3);
        break;
      }
      case 'bald':
        this.r(shade(c.skin, 0.25), 9, h, 3, 1);
        this.r(mix(c.skin, H, 0.5), 6, h + 3, 1, 3);
        this.r(mix(c.skin, H, 0.5), 17, h + 3, 1, 3);
        break;
      case 'wavy':
        cap();
        this.r(H, 5, h + 1, 2, 7);
        this.r(H, 17, h + 1, 2, 7);
        this.r(S, 6, h + 4, 1, 1);
        this.r(S, 17, h + 6, 1, 1);
        this.r(H, 7, h + 2, 2, 1);
        this.r(H, 8, h + 3, 1, 1);
        this.r(H, 11, h + 2, 6, 1);
        this.r(H, 15, h + 3, 2, 1);
        this.r(S, 5, h + 8, 2, 1);
        this.r(S, 17, h + 8, 2, 1);
        break;
    }
  }

  private accessoryDown(): void {
    const { c, a } = this;
    const h = this.hy;
    const A = c.acc;
    switch (a.accessory) {
      case 'glasses':
        this.r(A, 8, h + 4, 3, 1);
        this.r(A, 13, h + 4, 3, 1);
        this.r(A, 8, h + 7, 3, 1);
        this.r(A, 13, h + 7, 3, 1);
        this.r(A, 7, h + 5, 1, 2);
        this.r(A, 11, h + 5, 2, 1);
        this.r(A, 16, h + 5, 1, 2);
        this.r('#dff2ff', 10, h + 5, 1, 1);
        this.r('#dff2ff', 15, h + 5, 1, 1);
        break;
      case 'sunglasses':
        this.r(A, 7, h + 4, 10, 1);
        this.r(A, 7, h + 5, 4, 2);
        this.r(A, 13, h + 5, 4, 2);
        this.r('#8fa8c8', 8, h + 5, 1, 1);
        this.r('#8fa8c8', 14, h + 5, 1, 1);
        break;
      case 'headphones':
        this.r(c.accShade, 6, h - 3, 12, 1);
        this.r(c.accShade, 5, h - 2, 1, 5);
        this.r(c.accShade, 18, h - 2, 1, 5);
        this.r(A, 4, h + 3, 2, 4);
        this.r(A, 18, h + 3, 2, 4);
        this.r(shade(A, 0.3), 4, h + 3, 1, 1);
        break;
      case 'cap':
        this.r(A, 7, h - 3, 10, 2);
        this.r(A, 6, h - 1, 12, 3);
        this.r(shade(A, 0.25), 9, h - 3, 3, 1);
        this.r(c.accShade, 5, h + 2, 14, 1);
        this.r(c.accShade, 7, h + 3, 10, 1);
        this.r('#f4f4f0', 11, h - 1, 2, 1);
        break;
      case 'beanie':
        this.r(A, 7, h - 3, 10, 1);
        this.r(A, 6, h - 2, 12, 3);
        this.r(c.accShade, 6, h + 1, 12, 2);
        for (let x = 7; x < 18; x += 2) this.r(shade(A, -0.4), x, h + 1, 1, 2);
        this.r(shade(A, 0.35), 10, h - 4, 4, 1);
        break;
      case 'earrings':
        this.r(A, 5, h + 7, 1, 2);
        this.r(A, 18, h + 7, 1, 2);
        break;
      case 'bow':
        this.r(A, 13, h - 3, 2, 3);
        this.r(A, 17, h - 3, 2, 3);
        this.r(c.accShade, 15, h - 2, 2, 1);
        this.r(shade(A, 0.3), 13, h - 3, 1, 1);
        break;
    }
  }

  private headUp(): void {
    const { c, a } = this;
    const h = this.hy;
    const H = c.hair;
    const S = c.hairShade;
    this.skull(6);
    this.r(c.skinShade, 5, h + 5, 1, 2);
    this.r(c.skinShade, 18, h + 5, 1, 2);
    const back = (bottom: number, x0 = 6, w = 12): void => {
      this.r(H, x0 + 1, h - 2, w - 2, 1);
      this.r(H, x0, h - 1, w, bottom - h + 1);
      this.r(c.hairLight, x0 + 3, h - 1, 4, 1);
    };
    switch (a.hairStyle) {
      case 'short':
      case 'side_part':
        back(h + 7);
        this.r(S, 7, h + 7, 10, 1);
        break;
      case 'buzz': {
        const b = mix(c.skin, H, 0.6);
        this.r(b, 7, h - 1, 10, 1);
        this.r(b, 6, h, 12, 7);
        break;
      }
      case 'spiky':
        back(h + 7);
        for (let x = 6; x <= 16; x += 2) this.r(H, x, h - 3, 1, 1);
        break;
      case 'curly':
        back(h + 8, 5, 14);
        for (let x = 5; x <= 18; x += 2) this.r(H, x, h - 3, 1, 1);
        this.r(S, 7, h + 3, 1, 1);
        this.r(S, 11, h + 5, 1, 1);
        this.r(S, 15, h + 2, 1, 1);
        break;
      case 'afro':
        this.r(H, 3, h - 3, 18, 12);
        this.r(H, 4, h - 4, 16, 1);
        this.r(H, 2, h, 20, 6);
        this.r(c.hairLight, 7, h - 4, 4, 1);
        this.r(S, 6, h + 8, 12, 1);
        break;
      case 'bob':
        back(h + 10, 5, 14);
        this.r(S, 5, h + 10, 14, 1);
        break;
      case 'long':
        back(h + 14, 5, 14);
        this.r(S, 6, h + 14, 12, 1);
        this.r(S, 11, h + 2, 1, 11);
        break;
      case 'ponytail':
        back(h + 6);
        this.r(c.accent, 10, h + 6, 4, 1);
        this.r(H, 10, h + 7, 4, 5);
        this.r(S, 11, h + 12, 2, 2);
        break;
      case 'bun':
        back(h + 8);
        this.r(H, 10, h - 4, 4, 1);
        this.r(H, 9, h - 3, 6, 2);
        this.r(S, 9, h - 2, 6, 1);
        this.r(c.hairLight, 10, h - 4, 2, 1);
        break;
      case 'pigtails':
        back(h + 7);
        this.r(S, 11, h - 1, 1, 8);
        this.r(H, 2, h + 3, 4, 8);
        this.r(H, 18, h + 3, 4, 8);
        this.r(c.accent, 5, h + 3, 2, 1);
        this.r(c.accent, 17, h + 3, 2, 1);
        break;
      case 'mohawk':
        this.r(mix(c.skin, H, 0.25), 6, h - 1, 12, 8);
        this.r(H, 10, h - 4, 4, 11);
        break;
      case 'bald':
        this.r(shade(c.skin, 0.25), 10, h + 1, 3, 1);
        this.r(mix(c.skin, H, 0.5), 6, h + 4, 12, 3);
        break;
      case 'wavy':
        back(h + 11, 5, 14);
        this.r(S, 7, h + 5, 1, 1);
        this.r(S, 12, h + 8, 1, 1);
        this.r(S, 16, h + 6, 1, 1);
        this.r(S, 5, h + 11, 14, 1);
        break;
    }
    const A = c.acc;
    switch (a.accessory) {
      case 'headphones':
        this.r(c.accShade, 6, h - 3, 12, 1);
        this.r(A, 4, h + 3, 2, 4);
        this.r(A, 18, h + 3, 2, 4);
        break;
      case 'cap':
        this.r(A, 7, h - 3, 10, 2);
        this.r(A, 6, h - 1, 12, 4);
        this.r(c.accShade, 9, h + 2, 6, 1);
        this.r(shade(A, 0.25), 9, h - 3, 3, 1);
        break;
      case 'beanie':
        this.r(A, 7, h - 3, 10, 1);
        this.r(A, 6, h - 2, 12, 3);
        this.r(c.accShade, 6, h + 1, 12, 2);
        this.r(shade(A, 0.35), 10, h - 4, 4, 1);
        break;
      case 'glasses':
      case 'sunglasses':
        this.r(A, 5, h + 5, 1, 1);
        this.r(A, 18, h + 5, 1, 1);
        break;
      case 'earrings':
        this.r(A, 5, h + 7, 1, 2);
        this.r(A, 18, h + 7, 1, 2);
        break;
      case 'bow':
        this.r(A, 9, h - 3, 2, 3);
        this.r(A, 13, h - 3, 2, 3);
        this.r(c.accShade, 11, h - 2, 2, 1);
        break;
    }
  }

  private headSide(): void {
    const { c, a, rig } = this;
    const h = this.hy;
    const H = c.hair;
    const S = c.hairShade;
    const L = c.hairLight;
    // Back hair first, then the head in profile facing right.
    switch (a.hairStyle) {
      case 'long':
        this.r(S, 5, h + 1, 6, 14);
        break;
      case 'wavy':
        this.r(S, 5, h + 1, 6, 10);
        break;
      case 'bob':
        this.r(S, 5, h + 1, 6, 9);
        break;
      case 'afro':
        this.r(H, 3, h - 4, 15, 13);
        this.r(H, 2, h - 1, 17, 7);
        break;
      case 'ponytail':
        this.r(H, 3, h + 2, 4, 3);
        this.r(H, 2, h + 4, 3, 7);
        this.r(S, 2, h + 10, 2, 2);
        break;
      case 'pigtails':
        this.r(H, 3, h + 3, 3, 8);
        this.r(S, 3, h + 9, 3, 2);
        break;
      case 'bun':
        this.r(H, 4, h - 4, 5, 5);
        this.r(L, 5, h - 4, 2, 1);
        break;
    }
    this.r(c.skin, 8, h, 9, 2);
    this.r(c.skin, 7, h + 2, 10, 7);
    this.r(c.skin, 8, h + 9, 8, 1);
    this.r(c.skin, 17, h + 5, 1, 2); // nose
    this.r(c.skinShade, 9, h + 9, 6, 1);
    // Eye, brow, cheek, mouth.
    if (rig.eyes === 'open') {
      this.r(PUPIL, 14, h + 5, 1, 2);
      this.r(c.eyes, 14, h + 6, 1, 1);
      this.r(shade(a.hair, -0.1), 14, h + 4, 2, 1);
      if (a.look === 'f') this.r(PUPIL, 15, h + 5, 1, 1);
    } else if (rig.eyes === 'closed') this.r(PUPIL, 13, h + 6, 2, 1);
    else {
      this.r(PUPIL, 13, h + 6, 1, 1);
      this.r(PUPIL, 14, h + 5, 1, 1);
      this.r(PUPIL, 15, h + 6, 1, 1);
    }
    this.r(c.blush, 13, h + 7, 2, 1);
    if (rig.mouth === 'open') this.r(MOUTH, 16, h + 7, 1, 2);
    else if (rig.mouth === 'wide') {
      this.r(MOUTH, 15, h + 7, 2, 2);
      this.r('#f4f0ec', 15, h + 7, 2, 1);
    } else if (rig.mouth === 'frown') this.r(c.skinDark, 15, h + 8, 2, 1);
    else this.r(c.skinDark, 15, h + 8, 2, 1);
    if (rig.mouth === 'smile') this.r(c.skinDark, 16, h + 7, 1, 1);
    // Facial hair.
    switch (a.facialHair) {
      case 'stubble':
        this.r(mix(c.skin, H, 0.35), 10, h + 8, 7, 2);
        break;
      case 'beard':
        this.r(H, 9, h + 6, 2, 3);
        this.r(H, 11, h + 7, 6, 3);
        this.r(c.skin, 15, h + 7, 2, 1);
        break;
      case 'mustache':
        this.r(H, 14, h + 7, 3, 1);
        break;
      case 'goatee':
        this.r(H, 14, h + 9, 3, 2);
        break;
    }
    // Ear.
    this.r(c.skinShade, 10, h + 5, 2, 2);
    // The hair on top and at the back.
    const cap = (top: number, backTo: number): void => {
      this.r(H, 8, top, 9, h + 2 - top);
      this.r(H, 7, top + 1, 3, backTo - top);
      this.r(H, 6, top + 2, 2, backTo - top - 2);
      this.r(L, 10, top, 4, 1);
    };
    switch (a.hairStyle) {
      case 'short':
        cap(h - 2, h + 6);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'buzz': {
        const b = mix(c.skin, H, 0.6);
        this.r(b, 8, h - 1, 8, 2);
        this.r(b, 7, h + 1, 3, 4);
        break;
      }
      case 'spiky':
        cap(h - 2, h + 6);
        for (let x = 7; x <= 15; x += 2) this.r(H, x, h - 3, 1, 1);
        this.r(H, 16, h - 2, 2, 1);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'side_part':
        cap(h - 2, h + 6);
        this.r(H, 14, h + 2, 3, 1);
        this.r(H, 16, h + 3, 1, 1);
        break;
      case 'curly':
        cap(h - 3, h + 7);
        for (let x = 7; x <= 16; x += 2) this.r(H, x, h - 4, 1, 1);
        this.r(H, 5, h + 1, 2, 6);
        this.r(S, 6, h + 3, 1, 1);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'afro':
        this.r(S, 8, h + 2, 9, 1);
        this.r(L, 10, h - 4, 3, 1);
        break;
      case 'bob':
        cap(h - 2, h + 9);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'long':
        cap(h - 2, h + 12);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'ponytail':
        cap(h - 2, h + 4);
        this.r(c.accent, 6, h + 3, 1, 2);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'bun':
        cap(h - 2, h + 6);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'pigtails':
        cap(h - 2, h + 5);
        this.r(c.accent, 5, h + 3, 2, 1);
        this.r(H, 15, h + 2, 2, 1);
        break;
      case 'mohawk':
        this.r(mix(c.skin, H, 0.25), 8, h - 1, 8, 2);
        this.r(H, 8, h - 4, 8, 3);
        this.r(H, 7, h - 3, 2, 6);
        this.r(L, 10, h - 4, 4, 1);
        break;
      case 'bald':
        this.r(shade(c.skin, 0.25), 11, h, 3, 1);
        this.r(mix(c.skin, H, 0.5), 7, h + 3, 2, 4);
        break;
      case 'wavy':
        cap(h - 2, h + 10);
        this.r(S, 7, h + 5, 1, 1);
        this.r(H, 14, h + 2, 3, 1);
        break;
    }
    const A = c.acc;
    switch (a.accessory) {
      case 'glasses':
        this.r(A, 13, h + 4, 4, 1);
        this.r(A, 13, h + 7, 3, 1);
        this.r(A, 16, h + 5, 1, 2);
        this.r(A, 10, h + 4, 3, 1);
        break;
      case 'sunglasses':
        this.r(A, 13, h + 4, 4, 3);
        this.r(A, 10, h + 4, 3, 1);
        this.r('#8fa8c8', 15, h + 5, 1, 1);
        break;
      case 'headphones':
        this.r(c.accShade, 9, h - 3, 3, 1);
        this.r(c.accShade, 9, h - 2, 2, 5);
        this.r(A, 9, h + 3, 3, 5);
        this.r(shade(A, 0.3), 9, h + 3, 1, 1);
        break;
      case 'cap':
        this.r(A, 8, h - 3, 8, 2);
        this.r(A, 7, h - 1, 10, 3);
        this.r(c.accShade, 15, h + 1, 5, 1);
        this.r(shade(A, 0.25), 10, h - 3, 3, 1);
        break;
      case 'beanie':
        this.r(A, 8, h - 3, 8, 1);
        this.r(A, 7, h - 2, 10, 3);
        this.r(c.accShade, 6, h + 1, 11, 2);
        this.r(shade(A, 0.35), 10, h - 4, 3, 1);
        break;
      case 'earrings':
        this.r(A, 10, h + 7, 1, 2);
        break;
      case 'bow':
        this.r(A, 7, h - 3, 2, 3);
        this.r(A, 11, h - 3, 2, 3);
        this.r(c.accShade, 9, h - 2, 2, 1);
        break;
    }
  }

  // ---- held items -------------------------------------------------------------------------

  private heldItem(): void {
    const held = this.held;
    if (held === 'none') return;
    const side = this.view === 'side';
    const up = this.view === 'up';
    const two = TWO_HANDED.has(held);
    // Both-hand items sit between the hands; one-hand items in the front (right) hand.
    const cx = side ? this.rx + 1 : Math.round((this.lx + this.rx + 2) / 2);
    const cy = two ? Math.round((this.ly + this.ry) / 2) + 1 : this.ry;
    // A hand raised to wave keeps its item in the other hand; near the frame's edges the
    // item stays inside it.
    const wave = this.rig.arms === 'raise' && !two;
    const hx = Math.max(2, Math.min(wave ? this.lx : this.rx, 17));
    const hy = Math.max(wave ? this.ly : this.ry, 5);
    const R = (color: string, x: number, y: number, w: number, h: number): void => this.r(color, x, y, w, h);
    const seatedTyping = this.rig.arms === 'type' && this.rig.seated;
    // The hand shapes reach two pixels left of the hand and need room for their outline.
    const kx = Math.max(3, hx);
    switch (held) {
      case 'coffee':
        R('#f4efe6', hx, hy - 2, 3, 4);
        R('#6b3f24', hx, hy - 2, 3, 1);
        R('#cdbfae', hx + 3, hy - 1, 1, 2);
        R('#d9cbb8', hx, hy + 1, 3, 1);
        break;
      case 'water':
        R('#cfeeff', hx, hy - 2, 3, 4);
        R('#5cb8f0', hx, hy, 3, 2);
        break;
      case 'laptop':
        if (up) {
          R('#59616d', 5, this.ty + 3, 14, 2);
        } else if (side) {
          // Open in front: the base under the hands, the lid at the far end facing the sitter.
          const bx = Math.min(cx - 2, FIGURE_W - 9);
          R('#7d8591', bx, cy + 1, 7, 1);
          R('#b9c0ca', bx, cy, 6, 1);
          R('#59616d', bx + 6, cy - 5, 2, 6);
          R('#8ad3ff', bx + 5, cy - 4, 1, 4);
        } else if (seatedTyping) {
          R('#9aa3ae', 6, cy, 12, 2);
          R('#6d7682', 7, cy - 5, 10, 5);
          R('#c9d2dc', 11, cy - 3, 2, 1);
        } else {
          R('#6d7682', cx - 6, cy - 5, 12, 7);
          R('#9aa3ae', cx - 6, cy + 1, 12, 1);
          R('#c9d2dc', cx - 1, cy - 3, 2, 2);
        }
        break;
      case 'papers':
        if (up) {
          R('#fbfbf6', 5, this.ty + 4, 2, 3);
        } else if (side) {
          R('#fbfbf6', cx, cy - 4, 2, 6);
        } else {
          R('#e6e6de', cx - 3, cy - 3, 7, 7);
          R('#fbfbf6', cx - 4, cy - 4, 7, 7);
          R('#9fb0c4', cx - 3, cy - 2, 5, 1);
          R('#9fb0c4', cx - 3, cy, 4, 1);
          R('#9fb0c4', cx - 3, cy + 2, 5, 1);
        }
        break;
      case 'box':
        if (side) {
          R('#c08a52', cx - 3, cy - 5, 7, 8);
          R('#9a6a3a', cx - 3, cy - 2, 7, 1);
        } else {
          R('#c08a52', cx - 6, cy - 5, 12, 9);
          R('#9a6a3a', cx - 6, cy - 5, 12, 1);
          if (!up) R('#e6c996', cx - 1, cy - 5, 2, 9);
          R('#9a6a3a', cx - 6, cy + 3, 12, 1);
        }
        break;
      case 'book':
        if (up) {
          R('#b8463c', 5, this.ty + 4, 2, 3);
        } else if (side) {
          R('#b8463c', cx, cy - 4, 2, 6);
          R('#f4efe6', cx + 1, cy - 3, 1, 4);
        } else if (this.rig.arms === 'hold') {
          // Open towards the reader: the cover shows.
          R('#b8463c', cx - 5, cy - 4, 10, 6);
          R('#8a2f28', cx - 1, cy - 4, 2, 6);
          R('#f2c14e', cx - 4, cy - 2, 2, 1);
        } else {
          R('#b8463c', hx, hy - 3, 3, 5);
        }
        break;
      case 'phone':
        R('#2b2f3a', hx, hy - 3, 2, 4);
        if (!up) R('#7fd0ff', hx, hy - 2, 2, 2);
        break;
      case 'popcorn':
        R('#e8473c', hx - 1, hy - 2, 4, 5);
        R('#ffffff', hx, hy - 2, 1, 5);
        R('#ffffff', hx + 2, hy - 2, 1, 5);
        R('#fff3c4', hx - 1, hy - 4, 4, 2);
        R('#f2c14e', hx, hy - 4, 1, 1);
        break;
      case 'controller':
        if (up) {
          R('#3a3f4c', 5, this.ty + 5, 2, 2);
          break;
        }
        if (side) {
          R('#3a3f4c', cx - 1, cy - 1, 4, 2);
          break;
        }
        R('#3a3f4c', cx - 4, cy - 1, 8, 3);
        R('#3a3f4c', cx - 5, cy, 1, 3);
        R('#3a3f4c', cx + 4, cy, 1, 3);
        R('#e2604f', cx + 2, cy - 1, 1, 1);
        R('#4fc3f7', cx + 3, cy, 1, 1);
        R('#9aa3ae', cx - 3, cy, 1, 1);
        break;
      case 'paddle':
        R('#d23c3c', hx + 1, hy - 4, 4, 4);
        R('#f06a5a', hx + 2, hy - 4, 2, 1);
        R('#8a5a34', hx + 2, hy, 2, 2);
        break;
      case 'lipstick':
        R('#c9a33a', hx, hy - 1, 1, 2);
        R('#d0325a', hx, hy - 2, 1, 1);
        break;
      case 'comb':
        R('#4a4f5c', hx - 1, hy - 1, 5, 1);
        R('#4a4f5c', hx - 1, hy, 1, 1);
        R('#4a4f5c', hx + 1, hy, 1, 1);
        R('#4a4f5c', hx + 3, hy, 1, 1);
        break;
      // The hand shapes: the fist with its knuckles, the flat hand with its fingers apart,
      // the two fingers of the scissors open in a V.
      case 'rock':
        R(this.c.skin, kx - 1, hy - 1, 5, 4);
        R(this.c.skinDark, kx, hy - 1, 1, 1);
        R(this.c.skinDark, kx + 2, hy - 1, 1, 1);
        R(this.c.skinDark, kx - 1, hy + 1, 3, 1);
        R(this.c.skinShade, kx - 1, hy + 2, 5, 1);
        break;
      case 'paper':
        R(this.c.skin, kx - 1, hy - 3, 5, 6);
        R(this.c.skinDark, kx, hy - 3, 1, 2);
        R(this.c.skinDark, kx + 2, hy - 3, 1, 2);
        R(this.c.skin, kx - 2, hy, 1, 2);
        R(this.c.skinShade, kx - 1, hy + 2, 5, 1);
        break;
      case 'scissors':
        R(this.c.skin, kx - 1, hy, 5, 3);
        R(this.c.skin, kx - 1, hy - 2, 1, 2);
        R(this.c.skin, kx - 2, hy - 4, 1, 2);
        R(this.c.skin, kx + 3, hy - 2, 1, 2);
        R(this.c.skin, kx + 4, hy - 4, 1, 2);
        R(this.c.skinDark, kx, hy, 3, 1);
        R(this.c.skinShade, kx - 1, hy + 2, 5, 1);
        break;
    }
  }
}
