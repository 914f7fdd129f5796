// Offscreen drawing surfaces and colour helpers shared by the painters.

export type Surface = HTMLCanvasElement | OffscreenCanvas;
export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** A canvas that is never shown: an OffscreenCanvas where the browser has one. */
export function makeSurface(width: number, height: number): { canvas: Surface; ctx: Ctx2D } {
  const w = Math.max(1, Math.ceil(width));
  const h = Math.max(1, Math.ceil(height));
  let canvas: Surface;
  if (typeof OffscreenCanvas !== 'undefined') {
    canvas = new OffscreenCanvas(w, h);
  } else if (typeof document !== 'undefined') {
    const el = document.createElement('canvas');
    el.width = w;
    el.height = h;
    canvas = el;
  } else {
    throw new Error('no canvas available to draw the office');
  }
  const ctx = canvas.getContext('2d') as Ctx2D | null;
  if (!ctx) throw new Error('2D context unavailable');
  ctx.imageSmoothingEnabled = false;
  return { canvas, ctx };
}

export type RGB = [number, number, number];

const parsed = new Map<string, RGB>();

/** `#rgb` or `#rrggbb` to components; anything else is mid grey. */
export function rgb(hex: string): RGB {
  let c = parsed.get(hex);
  if (c) return c;
  let s = hex.startsWith('#') ? hex.slice(1) : hex;
  if (s.length === 3) s = s[0]! + s[0]! + s[1]! + s[1]! + s[2]! + s[2]!;
  const n = s.length === 6 ? Number.parseInt(s, 16) : Number.NaN;
  c = Number.isNaN(n) ? [128, 128, 128] : [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  if (parsed.size < 2000) parsed.set(hex, c);
  return c;
}

function hex2(v: number): string {
  const n = Math.max(0, Math.min(255, Math.round(v)));
  return (n < 16 ? '0' : '') + n.toString(16);
}

export function toHex(c: readonly number[]): string {
  return `#${hex2(c[0] ?? 0)}${hex2(c[1] ?? 0)}${hex2(c[2] ?? 0)}`;
}

/** The colour lightened (amount > 0, towards white) or darkened (amount < 0, towards black). */
export function shade(hex: string, amount: number): string {
  const c = rgb(hex);
  const t = amount >= 0 ? 255 : 0;
  const a = Math.min(1, Math.abs(amount));
  return toHex([c[0] + (t - c[0]) * a, c[1] + (t - c[1]) * a, c[2] + (t - c[2]) * a]);
}

/** a mixed towards b by t (0..1). */
export function mix(a: string, b: string, t: number): string {
  const x = rgb(a);
  const y = rgb(b);
  return toHex([x[0] + (y[0] - x[0]) * t, x[1] + (y[1] - x[1]) * t, x[2] + (y[2] - x[2]) * t]);
}

/** Solid rectangle in one call (painters use it a lot). */
export function rect(ctx: Ctx2D, color: string, x: number, y: number, w: number, h: number): void {
  ctx.fillStyle = color;
  ctx.fillRect(x, y, w, h);
}

/** A 32-bit hash of a few numbers, for per-tile variation that needs no random source. */
export function hash2(a: number, b: number, seed = 0): number {
  let h = (Math.imul(a | 0, 374761393) + Math.imul(b | 0, 668265263) + Math.imul(seed | 0, 2246822519)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return (h ^ (h >>> 16)) >>> 0;
}
