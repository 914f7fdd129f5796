// The figure painter against a canvas that records its rectangles: frames come from the pose
// table, each frame is painted once and then found in the cache, the cache stays bounded,
// and no appearance, pose, facing or held item paints outside the frame or its outline.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ACCESSORIES, HAIR_STYLES, TOP_STYLES, generateAppearance } from '../characters/appearance';
import type { Appearance } from '../characters/types';
import type { Facing, HeldItem, Pose } from '../world/types';
import { FIGURE_H, FIGURE_W, FigureCache, POSE_FRAMES, frameOf, paintFigure } from './figure';

interface Fill {
  x: number;
  y: number;
  w: number;
  h: number;
}
const fills: Fill[] = [];
let surfaces = 0;

class RecordingCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {
    surfaces++;
  }
  getContext() {
    const state: Record<string | symbol, unknown> = { fillStyle: '#000', globalCompositeOperation: 'source-over' };
    return new Proxy(state, {
      get(target, prop) {
        if (prop in target) return target[prop];
        return (...args: number[]) => {
          // The silhouette pass fills the whole frame on purpose; only the figure's own fills count.
          if (prop === 'fillRect' && target.globalCompositeOperation === 'source-over') fills.push({ x: args[0]!, y: args[1]!, w: args[2]!, h: args[3]! });
        };
      },
      set(target, prop, value) {
        target[prop] = value;
        return true;
      },
    });
  }
}

beforeAll(() => {
  (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = RecordingCanvas;
});
afterAll(() => {
  delete (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas;
});

const POSES = Object.keys(POSE_FRAMES) as Pose[];
const FACINGS: Facing[] = ['down', 'up', 'left', 'right'];
const HELD: HeldItem[] = [
  'none', 'coffee', 'water', 'laptop', 'papers', 'box', 'book', 'phone', 'popcorn', 'controller', 'paddle', 'lipstick', 'comb', 'rock', 'paper', 'scissors',
];

/** People who between them wear every hair style, top and accessory. */
function wardrobe(): Appearance[] {
  const want = new Set<string>([
    ...HAIR_STYLES.m.map(([v]) => `hair:${v}`),
    ...TOP_STYLES.m.map(([v]) => `top:${v}`),
    ...ACCESSORIES.m.map(([v]) => `acc:${v}`),
    'bottom:pants', 'bottom:shorts', 'bottom:skirt', 'beard:beard', 'beard:goatee', 'beard:mustache', 'beard:stubble',
  ]);
  const people: Appearance[] = [];
  for (let seed = 1; want.size > 0 && seed < 20000; seed++) {
    const a = generateAppearance(seed, seed % 2 ? 'm' : 'f', seed % 3 ? 'sub' : 'main');
    const has = [`hair:${a.hairStyle}`, `top:${a.top}`, `acc:${a.accessory}`, `bottom:${a.bottom}`, `beard:${a.facialHair}`].filter((k) => want.has(k));
    if (has.length) {
      for (const k of has) want.delete(k);
      people.push(a);
    }
  }
  expect([...want]).toEqual([]);
  return people;
}

describe('frameOf', () => {
  it.each([
    ['walk', 0, 0],
    ['walk', 0.139, 0],
    ['walk', 0.14, 1],
    ['walk', 0.42, 3],
    ['walk', 0.56, 0],
    ['run', 0.1, 1],
    ['type', 0.36, 3],
    ['stand', 0.65, 1],
    ['stand', 1.3, 0],
    ['sulk', 1.3, 1],
    ['read', 2.2, 0],
    ['laugh', 0.19, 1],
    ['game', 0.149, 0],
    ['sit', -3, 0],
  ] as const)('%s after %d s is frame %d', (pose, seconds, frame) => {
    expect(frameOf(pose, seconds)).toBe(frame);
  });
});

describe('FigureCache', () => {
  const a = generateAppearance(77, 'f', 'sub');

  it('paints a frame once and finds it after; another held item is another frame', () => {
    const cache = new FigureCache(100);
    const first = cache.frameFor(a, 'type', 'up', 2, 'none', true);
    const painted = surfaces;
    expect(cache.frameFor(a, 'type', 'up', 2, 'none', true)).toBe(first);
    expect(surfaces).toBe(painted);
    expect(cache.stats()).toMatchObject({ size: 1, hits: 1, misses: 1 });
    expect(cache.frameFor(a, 'type', 'up', 2, 'laptop', true)).not.toBe(first);
    expect(cache.stats().misses).toBe(2);
  });

  it('finds the character frame from its seed, look and kind', () => {
    const cache = new FigureCache(100);
    const k = { seed: 77, look: 'f' as const, sub: true, pose: 'walk' as const, facing: 'left' as const, frame: 1, held: 'coffee' as const, seated: false };
    expect(cache.frame(k)).toBe(cache.frameFor(a, 'walk', 'left', 1, 'coffee', false));
    expect(cache.frame({ ...k, sub: false })).not.toBe(cache.frame(k));
  });

  it('stays within its limit, dropping the frames used least recently', () => {
    const cache = new FigureCache(16);
    const keep = cache.frameFor(a, 'stand', 'down', 0, 'none', false);
    for (let f = 0; f < 40; f++) {
      cache.frameFor(a, 'walk', FACINGS[f % 4]!, f % 4, HELD[f % HELD.length]!, false);
      cache.frameFor(a, 'stand', 'down', 0, 'none', false);
    }
    const s = cache.stats();
    expect(s.size).toBeLessThanOrEqual(16);
    expect(s.evictions).toBeGreaterThan(0);
    expect(cache.frameFor(a, 'stand', 'down', 0, 'none', false)).toBe(keep);
  });
});

describe('paintFigure', () => {
  it('keeps every wardrobe, pose, facing, frame and held item inside the frame, with room for the outline', () => {
    const outside = new Set<string>();
    for (const person of wardrobe()) {
      for (const pose of POSES) {
        for (const facing of FACINGS) {
          for (let frame = 0; frame < POSE_FRAMES[pose][0]; frame++) {
            for (const held of HELD) {
              for (const seated of [false, true]) {
                fills.length = 0;
                paintFigure(person, pose, facing, frame, held, seated);
                const bad = fills.find((r) => r.w <= 0 || r.h <= 0 || r.x < 1 || r.y < 1 || r.x + r.w > FIGURE_W - 1 || r.y + r.h > FIGURE_H - 1);
                if (bad) outside.add(`${pose} ${facing} ${held}${seated ? ' seated' : ''}: ${JSON.stringify(bad)}`);
              }
            }
          }
        }
      }
    }
    expect([...outside].slice(0, 12)).toEqual([]);
  });
});
