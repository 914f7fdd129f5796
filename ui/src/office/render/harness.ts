// A page of its own that draws the office with the renderer and the overlay, without the
// engine or the shell, so that pictures can be taken and frames timed.
//
// Address parameters: world=fixture (the hand-made world), zoom, cx, cy (world point at
// the centre; the building's centre by default), hour, effect (alarm | party), working
// (members at work), later (rooms added after a second), select (an agent id, or room),
// hover (an agent id), names=0, bubbles (important | all | none), daynight=0, reduced=1,
// still=1 (one frame), sheet=1 | people | held (sprite sheets, see drawSheet); with the fixture also light (0..1 of the team
// room), phase (building) and vis (the room's visibility). The social life: tv (futebol |
// novela | desenho | videogame) puts that programme on the lounge TV, arcade=1 has both
// arcade machines played, social=1 adds three people in the lounge at rock-paper-scissors
// with coins going from one to another every 2 s and a sparkle around the third; at=<ms>
// adds to the clock (to catch a goal: a play lasts 7000 ms, its goal comes at 5600), since=<ms>
// is when the programme began (a video game's since picks its game).

import type { CameraView } from '../camera/types';
import { DEFAULT_OPTIONS, type EngineOptions, type Selection } from '../types';
import type { Facing, HeldItem, Pose } from '../world/types';
import { ACCESSORY_COLORS, HAIR_STYLES, appearanceOf } from '../characters/appearance';
import type { Accessory, Appearance } from '../characters/types';
import { FigureCache, POSE_FRAMES } from './figure';
import type { CharacterView, HeadIcon, WorldView } from '../world/types';
import type { SocialEffect, SocialView } from '../social/types';
import { World } from '../world/world';
import { harnessSnapshot, realWorld } from './harnessReal';
import { HarnessWorld } from './harnessWorld';
import { Overlay } from './overlay';
import { Renderer } from './renderer';

const params = new URLSearchParams(window.location.search);
const num = (name: string, fallback: number): number => {
  const v = params.get(name);
  return v === null || v === '' || Number.isNaN(Number(v)) ? fallback : Number(v);
};

// The real world by default; the fixture shows what is hard to catch in it (a delivery,
// speech, a dark room, a room half built).
const real = params.get('world') !== 'fixture';
const effectParam = params.get('effect') === 'alarm' ? 'alarm' : params.get('effect') === 'party' ? 'party' : null;
const fixture = new HarnessWorld({
  hour: num('hour', 13.5),
  effect: effectParam,
  light: num('light', 1),
  phase: params.get('phase') === 'building' ? 'building' : 'ready',
  visibility: num('vis', 1),
  seed: num('seed', 0x5eed1234),
});

// The real world runs on the wall clock, so that the hour of the day is the real one
// (or the one asked for, by moving the clock to that hour of today).
const hourParam = params.get('hour');
const clock0 = (() => {
  const d = new Date();
  if (hourParam !== null) d.setHours(0, 0, 0, 0);
  return hourParam !== null ? d.getTime() + Number(hourParam) * 3600000 : d.getTime();
})();
const world: WorldViewWithAdvance = real ? realWorld(clock0, effectParam, num('working', 6), params.get('daynight') !== '0') : fixture;

interface WorldViewWithAdvance extends WorldView {
  advance(dt: number, now: number): void;
}

class FixedCamera implements CameraView {
  cx: number;
  cy: number;
  zoom: number;
  width = 0;
  height = 0;
  dpr = 1;
  constructor(cx: number, cy: number, zoom: number) {
    this.cx = cx;
    this.cy = cy;
    this.zoom = zoom;
  }
  worldToScreen(x: number, y: number) {
    return { x: (x - this.cx) * this.zoom + this.width / 2, y: (y - this.cy) * this.zoom + this.height / 2 };
  }
  screenToWorld(x: number, y: number) {
    return { x: (x - this.width / 2) / this.zoom + this.cx, y: (y - this.height / 2) / this.zoom + this.cy };
  }
}

const bw = world.building.width * 16;
const camera = new FixedCamera(num('cx', bw / 2), num('cy', 464 / 2 + 40), num('zoom', 1));
const canvas = document.getElementById('office') as HTMLCanvasElement;
const ctx = canvas.getContext('2d', { alpha: false })!;
const renderer = new Renderer();
const overlay = new Overlay();

const select = params.get('select');
const roomId = real ? [...world.rooms.keys()][0] ?? '' : 'room:proj';
const selection: Selection = select === 'room' ? { type: 'room', id: roomId } : select ? { type: 'agent', id: select } : null;
const options: EngineOptions = {
  ...DEFAULT_OPTIONS,
  showNames: params.get('names') !== '0',
  bubbles: (params.get('bubbles') as EngineOptions['bubbles'] | null) ?? DEFAULT_OPTIONS.bubbles,
  dayNight: params.get('daynight') !== '0',
};
const state = {
  selection,
  hoveredId: params.get('hover'),
  options,
  reducedMotion: params.get('reduced') === '1',
  now: 0,
};

/** A social life for the pictures: what the parameters ask the TV, the arcades and people to show. */
function installSocial(w: WorldView): void {
  const show = params.get('tv');
  const arcade = params.get('arcade') === '1';
  const scene = params.get('social') === '1';
  if (!show && !arcade && !scene) return;
  const effects: SocialEffect[] = [];
  if (scene) {
    const lounge = w.areas.find((a) => a.kind === 'lounge');
    const talk = lounge?.spots.filter((s) => s.kind === 'talk') ?? [];
    const model = [...w.characters.values()][0];
    if (model && talk.length >= 2) {
      const put = (id: string, seed: number, x: number, y: number, facing: CharacterView['facing'], held: CharacterView['held'], icon: HeadIcon): void => {
        (w.characters as Map<string, CharacterView>).set(id, { ...model, id, name: id, seed, look: seed & 1 ? 'f' : 'm', x, y, depth: y, facing, pose: 'rps', held, icon, seated: false, speech: undefined, delivering: false });
      };
      const [a, b] = talk as [typeof talk[0], typeof talk[0]];
      put('rps1', 0x1234567, a.x - 8, a.y, 'right', 'rock', 'hand_rock');
      put('rps2', 0x7654321, b.x + 8, b.y, 'left', 'scissors', 'hand_scissors');
      put('rps3', 0x2468ace, a.x + 8, a.y + 26, 'up', 'paper', 'hand_paper');
    }
  }
  const view: SocialView = {
    tv: () => (show === 'futebol' || show === 'novela' || show === 'desenho' || show === 'videogame' ? { show, since: num('since', 0) } : null),
    arcade: () => ({ active: arcade, since: 0 }),
    effects: (now) => {
      effects.length = 0;
      if (scene) {
        const at = Math.floor(now / 2000) * 2000;
        effects.push({ kind: 'coins', fromId: 'rps2', toId: 'rps1', amount: 20, at, duration: 1600 });
        effects.push({ kind: 'sparkle', fromId: 'rps3', at, duration: 1900 });
      }
      return effects;
    },
  };
  Object.defineProperty(w, 'socialView', { value: view, configurable: true });
}
installSocial(world);

const frameTimes: number[] = [];
let last = -1;
const start = performance.now();
let frames = 0;
let nextCoins = 0;
let addedRooms = false;

function resize(): void {
  const dpr = Math.max(1, Math.min(3, window.devicePixelRatio || 1));
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (w !== camera.width || h !== camera.height || dpr !== camera.dpr) {
    camera.width = w;
    camera.height = h;
    camera.dpr = dpr;
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
}

/**
 * Sprite sheets at `scale`: `sheet=1` every pose in every facing and frame (a different person
 * and held item per row); `sheet=people` a dozen people (`rows`, from the `skip`-th cell) in a row each, standing, walking,
 * sitting, typing and a few gestures; `sheet=held` every held item in the hand.
 */
function drawSheet(): void {
  resize();
  const figures = new FigureCache(4000);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = '#c9d1dc';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  const s = num('scale', 3);
  const kind = params.get('sheet');
  const at = (img: unknown, col: number, row: number, gap = 4): void => {
    ctx.drawImage(img as CanvasImageSource, 8 + col * (24 * s + gap), 4 + row * (34 * s + gap), 24 * s, 34 * s);
  };
  const person = (i: number) => ({ seed: (Math.imul(i + 1, 2654435761) ^ 0x5eed) >>> 0, look: (i % 2 ? 'f' : 'm') as 'f' | 'm', sub: i % 4 !== 0 });
  if (kind === 'people') {
    const cells: Array<[Pose, Facing, number, HeldItem]> = [
      ['stand', 'down', 0, 'none'], ['stand', 'right', 0, 'none'], ['stand', 'up', 0, 'none'], ['stand', 'left', 0, 'none'],
      ['walk', 'down', 1, 'none'], ['walk', 'right', 1, 'coffee'], ['run', 'right', 3, 'none'],
      ['sit', 'down', 0, 'none'], ['type', 'down', 1, 'none'], ['type', 'up', 0, 'none'], ['type', 'right', 0, 'laptop'],
      ['drink', 'down', 0, 'coffee'], ['read', 'down', 0, 'book'], ['talk', 'down', 0, 'none'], ['cheer', 'down', 1, 'none'],
      ['laugh', 'down', 0, 'none'], ['sleep', 'down', 0, 'none'], ['sulk', 'down', 0, 'none'],
    ];
    const rows = num('rows', 12);
    for (let i = 0; i < rows; i++) {
      cells.slice(num('skip', 0)).forEach(([pose, facing, frame, held], col) => {
        at(figures.frame({ ...person(i), pose, facing, frame, held, seated: false }), col, i, 2);
      });
    }
    return;
  }
  if (kind === 'hair') {
    // Every hair style (rows) facing us, in profile and from behind, then with each accessory.
    const base = appearanceOf(person(num('person', 1)).seed, params.get('look') === 'f' ? 'f' : 'm', 'sub');
    const accessories: Accessory[] = ['glasses', 'sunglasses', 'headphones', 'cap', 'beanie', 'earrings', 'bow'];
    HAIR_STYLES.m.forEach(([hairStyle], row) => {
      const plain: Appearance = { ...base, hairStyle, accessory: 'none', key: `${base.key}.${hairStyle}` };
      (['down', 'right', 'up'] as Facing[]).forEach((facing, col) => at(figures.frameFor(plain, 'stand', facing, 0, 'none', false), col, row, 2));
      accessories.forEach((accessory, i) => {
        const worn: Appearance = { ...plain, accessory, accessoryColor: ACCESSORY_COLORS[accessory][0]!, key: `${plain.key}.${accessory}` };
        at(figures.frameFor(worn, 'stand', 'down', 0, 'none', false), 3 + i, row, 2);
      });
    });
    return;
  }
  if (kind === 'poses') {
    // One person, every pose with empty hands, facing us and in profile, every frame; two blocks of ten.
    const who = person(num('person', 3));
    (Object.keys(POSE_FRAMES) as Pose[]).forEach((pose, i) => {
      let col = i >= 10 ? 9 : 0;
      for (const facing of ['down', 'right'] as Facing[]) {
        for (let f = 0; f < 4; f++) {
          if (f < POSE_FRAMES[pose][0]) at(figures.frame({ ...who, pose, facing, frame: f, held: 'none', seated: false }), col, i % 10, 2);
          col++;
        }
      }
    });
    return;
  }
  if (kind === 'held') {
    const items: HeldItem[] = ['coffee', 'water', 'laptop', 'papers', 'box', 'book', 'phone', 'popcorn', 'controller', 'paddle', 'lipstick', 'comb', 'rock', 'paper', 'scissors'];
    const poseFor: Partial<Record<HeldItem, Pose>> = { lipstick: 'groom', comb: 'groom', rock: 'rps', paper: 'rps', scissors: 'rps', paddle: 'play', controller: 'game', popcorn: 'stand', phone: 'read', book: 'read', papers: 'read' };
    const facings: Facing[] = ['down', 'right', 'up', 'left'];
    items.forEach((held, row) => {
      // Two blocks of items: the first eight rows, then the rest to the right.
      let col = row >= 8 ? 9 : 0;
      for (const pose of [poseFor[held] ?? 'stand', 'walk'] as Pose[]) {
        for (const facing of facings) at(figures.frame({ ...person(row), pose, facing, frame: pose === 'walk' ? 1 : 0, held, seated: false }), col++, row % 8, 2);
      }
    });
    return;
  }
  const poses = Object.keys(POSE_FRAMES) as Pose[];
  const facings: Facing[] = ['down', 'right', 'up', 'left'];
  const held: HeldItem[] = ['none', 'coffee', 'laptop', 'box', 'phone', 'paddle', 'book', 'papers'];
  poses.forEach((pose, row) => {
    let col = 0;
    for (const facing of facings) {
      for (let f = 0; f < POSE_FRAMES[pose][0]; f++) {
        const img = figures.frame({ ...person(row), pose, facing, frame: f, held: held[row % held.length]!, seated: false });
        ctx.drawImage(img as CanvasImageSource, 8 + col * (24 * s + 4), 4 + row * 34 * s * 0.8 - 6, 24 * s, 34 * s);
        col++;
      }
      col++;
    }
  });
}

function frame(t: number): void {
  const dt = last < 0 ? 1 / 60 : Math.min(0.1, (t - last) / 1000);
  last = t;
  const began = performance.now();
  resize();
  state.now = (real ? clock0 + (t - start) : t - start + 1000) + num('at', 0);
  world.advance(dt, state.now);
  if (world instanceof World) {
    for (const e of world.drainEvents()) {
      if (e.type === 'coins') overlay.addFloating(e.characterId, e.amount, state.now);
      else if (e.type === 'chat') overlay.addChat(e.characterId, e.emoji, state.now);
    }
  }
  const later = num('later', 0);
  if (later > 0 && world instanceof World && !addedRooms && state.now >= clock0 + 1200) {
    // More rooms arrive: the building grows and the new rooms are built in front of us.
    addedRooms = true;
    world.applySnapshot(harnessSnapshot(state.now, effectParam, num('working', 6), 1 + later), state.now);
  }
  if (state.now >= nextCoins) {
    // A coin now and then, so that the floating texts show in pictures.
    nextCoins = state.now + 1500;
    overlay.addFloating('pilot', 15, state.now);
    overlay.addFloating(real ? 'm4' : 'm2', -5, state.now - 600);
    overlay.addChat(real ? 'm6' : 's2', '☕', state.now);
  }
  renderer.draw(ctx, world, camera, state);
  overlay.draw(ctx, world, camera, state);
  frameTimes.push(performance.now() - began);
  frames++;
  if (params.get('still') !== '1' || frames < 2) requestAnimationFrame(frame);
}

declare global {
  interface Window {
    officeHarness?: {
      frameTimes: number[];
      stats: () => unknown;
      frames: () => number;
    };
  }
}
window.officeHarness = { frameTimes, stats: () => renderer.stats(), frames: () => frames };
if (params.get('sheet')) {
  drawSheet();
  frames = 1000;
} else {
  requestAnimationFrame(frame);
}
