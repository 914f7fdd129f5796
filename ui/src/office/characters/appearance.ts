// A character's looks, drawn once from its seed: skin, hair, eyes, clothes, accessory and,
// for squad members, a lanyard. The same seed always dresses the same person, and the
// weights below decide how often each choice shows up across a large office.

import { BoundedCache } from '../render/cache';
import { mulberry32, type Random } from '../engine/random';
import type { Look } from '../types';
import type { Accessory, Appearance, BottomStyle, FacialHair, HairStyle, TopStyle } from './types';

/** A list of choices with their relative weights. */
export type Weighted<T> = ReadonlyArray<readonly [T, number]>;

/** One choice of a weighted list; throws when no choice has any weight. */
export function weighted<T>(random: Random, table: Weighted<T>): T {
  let total = 0;
  for (const [, w] of table) total += w;
  if (!(total > 0)) throw new Error('a weighted table needs a positive total');
  let r = random() * total;
  for (const [value, w] of table) {
    if (r < w) return value;
    r -= w;
  }
  // Rounding can leave r just at the total: the last choice with a weight takes it.
  for (let i = table.length - 1; i >= 0; i--) if (table[i]![1] > 0) return table[i]![0];
  throw new Error('unreachable');
}

const uniform = <T>(list: readonly T[]): Weighted<T> => list.map((v) => [v, 1] as const);

export const SKIN_TONES = ['#ffe2cc', '#f6cfb0', '#eab894', '#d69f78', '#bd8560', '#9a6444', '#7a4a31', '#5a3623'] as const;

export const VIVID_HAIR_CHANCE = 0.08;
export const VIVID_HAIR = ['#ff5fa2', '#9b5cff', '#3f8cff', '#21c7b8', '#56d364', '#e8384f', '#ff8a2a'] as const;
export const HAIR_COLORS: Weighted<string> = [
  ['#2b2530', 5],
  ['#3f2c22', 5],
  ['#5f3c28', 4],
  ['#87593a', 2.5],
  ['#b0703c', 1.2],
  ['#8e3b2b', 1],
  ['#d6ae68', 1.8],
  ['#ebdcb0', 0.7],
  ['#8f929b', 0.7],
  ['#d9dbe0', 0.5],
];

export const EYE_COLORS = ['#3a2418', '#6b4426', '#8a7a3a', '#4f8a4a', '#3f78c0', '#7b8794'] as const;

type ByLook<T> = Readonly<Record<Look, Weighted<T>>>;

function byLook<T>(rows: ReadonlyArray<readonly [T, number, number]>): ByLook<T> {
  return { m: rows.map(([v, m]) => [v, m] as const), f: rows.map(([v, , f]) => [v, f] as const) };
}

export const HAIR_STYLES: ByLook<HairStyle> = byLook<HairStyle>([
  ['short', 16, 4],
  ['buzz', 9, 1.2],
  ['spiky', 9, 2],
  ['side_part', 12, 4],
  ['curly', 9, 9],
  ['afro', 6, 7],
  ['bob', 2, 13],
  ['long', 4, 16],
  ['ponytail', 3, 13],
  ['bun', 4, 10],
  ['pigtails', 0.4, 6],
  ['mohawk', 4, 1],
  ['bald', 5, 0.4],
  ['wavy', 9, 13],
]);

export const TOP_STYLES: ByLook<TopStyle> = byLook<TopStyle>([
  ['tshirt', 20, 17],
  ['hoodie', 16, 14],
  ['shirt_tie', 10, 5],
  ['sweater', 13, 14],
  ['jacket', 13, 12],
  ['blouse', 2, 20],
  ['polo', 14, 8],
]);

export const ACCESSORIES: ByLook<Accessory> = byLook<Accessory>([
  ['none', 40, 36],
  ['glasses', 18, 16],
  ['sunglasses', 4, 4],
  ['headphones', 13, 11],
  ['cap', 7, 4],
  ['beanie', 6, 5],
  ['earrings', 2, 13],
  ['bow', 0.3, 7],
]);

/** Only `m` characters draw from this table; `f` ones have none. */
export const FACIAL_HAIR: Weighted<FacialHair> = [
  ['none', 62],
  ['stubble', 12],
  ['beard', 13],
  ['mustache', 7],
  ['goatee', 6],
];

export const BOTTOM_STYLES: ByLook<BottomStyle> = byLook<BottomStyle>([
  ['pants', 88, 62],
  ['shorts', 12, 10],
  ['skirt', 0, 28],
]);

/** Hair a cap or a beanie cannot sit on; such a hat becomes glasses. */
export const NO_HAT_HAIR: ReadonlySet<HairStyle> = new Set<HairStyle>(['afro', 'bun', 'mohawk', 'pigtails']);
/** Hair too short to hold a bow; the bow becomes earrings. */
export const NO_BOW_HAIR: ReadonlySet<HairStyle> = new Set<HairStyle>(['bald', 'buzz']);

/** Saturated colours for tops, hoodies, polos and accents. */
export const BRIGHT_COLORS = [
  '#3f7fd8', '#e2604f', '#4cae6a', '#8d66cf', '#f2c14e', '#36b0b0', '#e47aa8', '#ec8a3c', '#5b6b82', '#2f9e8f', '#c94f7c', '#7a9a3a',
] as const;
/** Light colours: shirts under a tie, collars, stripes and hems. */
export const LIGHT_COLORS = ['#f4f4f0', '#dfe9f5', '#f6e3e6', '#e6e8ec', '#f3ead2', '#e3f1e4'] as const;
export const TIE_COLORS = ['#c0392b', '#1f3a68', '#7a1f35', '#2f6b3a', '#c9a227', '#26262e', '#5a3d8a'] as const;
export const JACKET_COLORS = ['#23304a', '#3a3d45', '#5a4030', '#4f5a35', '#6b2a36', '#1f1f26', '#a8875a', '#56627a'] as const;

export const BOTTOM_COLORS: Weighted<string> = [
  ['#3a5a8c', 5], // denim
  ['#26304a', 4], // navy
  ['#3b3b44', 4], // charcoal
  ['#1f1f24', 3], // black
  ['#b49a6a', 3], // khaki
  ['#5a4636', 2], // brown
  ['#6b6f78', 2], // grey
  ['#55603a', 1.5], // olive
  ['#7a2f3f', 0.8], // wine
];

export const SHOE_COLORS: Weighted<string> = [
  ['#1e1a1c', 5],
  ['#4a3022', 4],
  ['#ecebe6', 3],
  ['#8a6a48', 1.5],
  ['#6b6f78', 1.5],
  ['#c8403c', 0.8],
];

export const ACCESSORY_COLORS: Readonly<Record<Accessory, readonly string[]>> = {
  none: ['#000000'],
  glasses: ['#1f1f24', '#5a3a24', '#8a5a2a', '#b8323a', '#2f5fa8', '#a8adb8'],
  sunglasses: ['#16161a', '#3a2a20', '#1f2f4a'],
  headphones: ['#26262e', '#efefef', '#d8413c', '#3f7fd8', '#5ccfb0'],
  cap: ['#d8413c', '#23304a', '#26262e', '#3f9a56', '#f2c14e', '#f4f4f0', '#3f7fd8'],
  beanie: ['#d4a22a', '#c0392b', '#2f9e8f', '#7b8794', '#7d56b8', '#ec8a3c'],
  earrings: ['#f2c94c', '#d4d8e0', '#f6f0e6', '#e8a0a8'],
  bow: ['#e8384f', '#ff8fc0', '#f2c14e', '#b89cf0', '#f4f4f0', '#26406e'],
};

export const LANYARD_COLORS = ['#ff5f5f', '#4fc3f7', '#ffd54f', '#81c784', '#ba68c8', '#ff9f43'] as const;

/** The appearance's own seed mix: a murmur-style finaliser over the seed and a constant of its own. */
export function appearanceSeed(seed: number): number {
  let h = (seed ^ 0x6a09e667) >>> 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

const choose = <T>(random: Random, list: readonly T[]): T => weighted(random, uniform(list));

/** Draws an appearance; no cache. */
export function generateAppearance(seed: number, look: Look | undefined, kind: 'main' | 'sub'): Appearance {
  if (!Number.isInteger(seed)) throw new Error(`an appearance needs an integer seed, got ${seed}`);
  if (look !== undefined && look !== 'f' && look !== 'm') throw new Error(`unknown look ${String(look)}`);
  if (kind !== 'main' && kind !== 'sub') throw new Error(`unknown character kind ${String(kind)}`);
  const r = mulberry32(appearanceSeed(seed));

  const lk: Look = look ?? (r() < 0.5 ? 'f' : 'm');
  const skin = choose(r, SKIN_TONES);
  const hair = r() < VIVID_HAIR_CHANCE ? choose(r, VIVID_HAIR) : weighted(r, HAIR_COLORS);
  let hairStyle = weighted(r, HAIR_STYLES[lk]);
  const top = weighted(r, TOP_STYLES[lk]);
  let accessory = weighted(r, ACCESSORIES[lk]);
  const facialHair: FacialHair = lk === 'm' ? weighted(r, FACIAL_HAIR) : 'none';
  const bottom = weighted(r, BOTTOM_STYLES[lk]);
  const eyes = choose(r, EYE_COLORS);

  let topColor: string;
  let accent: string;
  switch (top) {
    case 'shirt_tie':
      topColor = choose(r, LIGHT_COLORS);
      accent = choose(r, TIE_COLORS);
      break;
    case 'jacket':
      topColor = choose(r, JACKET_COLORS);
      accent = r() < 0.8 ? choose(r, LIGHT_COLORS) : choose(r, BRIGHT_COLORS);
      break;
    case 'hoodie':
    case 'polo':
      topColor = choose(r, BRIGHT_COLORS);
      accent = r() < 0.6 ? choose(r, LIGHT_COLORS) : choose(r, BRIGHT_COLORS);
      break;
    default:
      topColor = choose(r, BRIGHT_COLORS);
      accent = choose(r, BRIGHT_COLORS);
  }
  if (accent === topColor) accent = choose(r, LIGHT_COLORS.filter((c) => c !== topColor));

  const bottomColor = weighted(r, BOTTOM_COLORS);
  const shoes = weighted(r, SHOE_COLORS);

  // Combinations that cannot be worn or drawn.
  if (lk === 'f' && hairStyle === 'bald') hairStyle = 'buzz';
  if ((accessory === 'cap' || accessory === 'beanie') && NO_HAT_HAIR.has(hairStyle)) accessory = 'glasses';
  if (accessory === 'bow' && NO_BOW_HAIR.has(hairStyle)) accessory = 'earrings';
  const accessoryColor = choose(r, ACCESSORY_COLORS[accessory]);
  const lanyard = kind === 'sub' ? choose(r, LANYARD_COLORS) : null;

  const key = [
    lk, skin, hair, hairStyle, eyes, top, topColor, accent, accessory, accessoryColor, facialHair, bottom, bottomColor, shoes, lanyard ?? '-',
  ].join('.').replace(/#/g, '');
  return { look: lk, skin, hair, hairStyle, eyes, top, topColor, accent, accessory, accessoryColor, facialHair, bottom, bottomColor, shoes, lanyard, key };
}

const cache = new BoundedCache<Appearance>(1000);

/** The appearance of a seed (cached by seed, look and kind); throws for a seed that cannot dress anyone. */
export function appearanceOf(seed: number, look: Look | undefined, kind: 'main' | 'sub'): Appearance {
  return cache.get(`${seed}|${look ?? '-'}|${kind}`, () => generateAppearance(seed, look, kind));
}

export function appearanceCacheStats() {
  return cache.stats();
}
