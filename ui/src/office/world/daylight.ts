// Day and night by the local clock: how dark it is, how warm the light, the sky's colour,
// and the sun shafts through the windows.

import type { Daylight } from './types';

type Row = readonly [hour: number, night: number, warm: number, r: number, g: number, b: number];

const TABLE: readonly Row[] = [
  [0, 1, 0, 70, 84, 140],
  [4.5, 1, 0, 72, 86, 142],
  [5.25, 0.86, 0.25, 104, 100, 156],
  [5.9, 0.56, 0.8, 190, 146, 168],
  [6.5, 0.2, 1, 255, 208, 174],
  [7.25, 0, 0.35, 255, 238, 220],
  [8, 0, 0, 255, 255, 255],
  [16.25, 0, 0, 255, 255, 255],
  [17.25, 0.04, 0.45, 255, 236, 206],
  [18, 0.24, 1, 255, 202, 162],
  [18.6, 0.55, 0.75, 194, 148, 164],
  [19.25, 0.85, 0.3, 110, 108, 162],
  [20, 1, 0, 80, 96, 150],
  [24, 1, 0, 70, 84, 140],
];

/** The hour the scene keeps when day and night are switched off. */
export const FIXED_HOUR = 13.5;
const SUN_FROM = 6.1;
const SUN_TO = 18.4;

const mix = (a: number, b: number, t: number): number => a + (b - a) * t;

function mixRgb(a: [number, number, number], b: readonly [number, number, number], t: number): [number, number, number] {
  return [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
}

/** How strong the shafts are through the day: strongest with a low sun, morning and evening. */
const SHAFT: ReadonlyArray<readonly [number, number]> = [
  [SUN_FROM, 0],
  [7.2, 1],
  [10, 0.45],
  [13.5, 0.3],
  [15.5, 0.45],
  [17.2, 1],
  [SUN_TO, 0],
];

function shaftStrength(h: number): number {
  for (let i = 1; i < SHAFT.length; i++) {
    const [h1, s1] = SHAFT[i]!;
    const [h0, s0] = SHAFT[i - 1]!;
    if (h <= h1) return mix(s0, s1, (h - h0) / (h1 - h0));
  }
  return 0;
}

export function daylightAt(hour: number): Daylight {
  const h = ((hour % 24) + 24) % 24;
  let i = 1;
  while (i < TABLE.length - 1 && TABLE[i]![0] < h) i++;
  const a = TABLE[i - 1]!;
  const b = TABLE[i]!;
  const t = b[0] === a[0] ? 0 : Math.min(1, Math.max(0, (h - a[0]) / (b[0] - a[0])));
  const night = mix(a[1], b[1], t);
  const warm = mix(a[2], b[2], t);
  const outside: [number, number, number] = [mix(a[3], b[3], t), mix(a[4], b[4], t), mix(a[5], b[5], t)];
  const light = mixRgb(mixRgb([255, 255, 255], [244, 220, 184], night), [255, 222, 184], 0.55 * warm * (1 - night));
  const dim = mixRgb([255, 255, 255], [138, 144, 180], night);
  const phase: Daylight['phase'] =
    h < 5 ? 'madrugada' : h < 7 ? 'amanhecer' : h < 17 ? 'dia' : h < 19 ? 'entardecer' : 'noite';
  let shaft = { length: 0, slant: 0, strength: 0 };
  if (h > SUN_FROM && h < SUN_TO) {
    const p = (h - SUN_FROM) / (SUN_TO - SUN_FROM);
    const height = Math.sin(Math.PI * p);
    // A low sun throws long shafts; in the morning they lean one way, in the evening the other.
    shaft = { length: 18 + 70 * (1 - height), slant: (p - 0.5) * 2, strength: shaftStrength(h) };
  }
  return { hour: h, night, warm, outside, light, dim, phase, shaft };
}

/** The local hour (fractional) of a clock time. */
export function localHour(ms: number): number {
  const d = new Date(ms);
  return d.getHours() + d.getMinutes() / 60 + d.getSeconds() / 3600;
}
