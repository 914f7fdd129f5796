// The office is a deterministic simulation: every random choice comes from a seeded source,
// and every seed from a text through the same 32-bit hash, so a given squad always gets the
// same room, the same people and the same day.

/** 32-bit FNV-1a over the text's UTF-16 code units (not its UTF-8 bytes). */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** A source of numbers in [0, 1). */
export type Random = () => number;

/** mulberry32: a small, fast 32-bit generator; the same seed gives the same sequence. */
export function mulberry32(seed: number): Random {
  let s = seed >>> 0;
  return () => {
    s = (s + 1831565813) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The constants each use mixes into its seed, so that two uses of one seed do not agree. */
export const SEED_MIX = {
  roomLayout: 24301,
  roomVariant: 31249,
  character: 2654435769,
} as const;

/** An integer in [0, n) from a source. */
export function randomInt(random: Random, n: number): number {
  return Math.min(n - 1, Math.floor(random() * n));
}

/** One element of a non-empty list, chosen by the source. */
export function pick<T>(random: Random, list: readonly T[]): T {
  return list[randomInt(random, list.length)]!;
}
