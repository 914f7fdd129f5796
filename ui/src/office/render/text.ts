// Text measurement for the overlay: widths and fitted (shortened) texts are cached, because
// measureText on every label of every frame adds up.

import { BoundedCache } from './cache';

export const UI_FONT = '"Inter", "Segoe UI", system-ui, sans-serif';
/** Emoji runs use a colour emoji face first. */
export const EMOJI_FONT = '"Noto Color Emoji", "Segoe UI Emoji", "Apple Color Emoji", sans-serif';

const fonts = new Map<number, string>();

/** The overlay's font at a size and weight (the strings are kept: they are asked for every frame). */
export function font(px: number, weight = 600): string {
  const key = weight * 1000 + px;
  let f = fonts.get(key);
  if (f === undefined) {
    f = weight ? `${weight} ${px}px ${UI_FONT}, ${EMOJI_FONT}` : `${px}px ${EMOJI_FONT}`;
    if (fonts.size < 500) fonts.set(key, f);
  }
  return f;
}

export function emojiFont(px: number): string {
  return font(px, 0);
}

const widths = new BoundedCache<number>(4000);
const fitted = new BoundedCache<string>(2000);

export interface Measurer {
  font: string;
  measureText(text: string): { width: number };
}

export function textWidth(ctx: Measurer, fontCss: string, text: string): number {
  return widths.get(`${fontCss}\u0000${text}`, () => {
    if (ctx.font !== fontCss) ctx.font = fontCss;
    return ctx.measureText(text).width;
  });
}

/** The text, shortened with "…" until it fits `max` pixels in the font. */
export function fitText(ctx: Measurer, fontCss: string, text: string, max: number): string {
  const limit = Math.max(0, Math.ceil(max));
  return fitted.get(`${fontCss}\u0000${limit}\u0000${text}`, () => {
    if (textWidth(ctx, fontCss, text) <= limit) return text;
    const chars = Array.from(text);
    let lo = 0;
    let hi = chars.length;
    // Longest prefix that fits with the ellipsis.
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (textWidth(ctx, fontCss, chars.slice(0, mid).join('').trimEnd() + '…') <= limit) lo = mid;
      else hi = mid - 1;
    }
    return lo > 0 ? chars.slice(0, lo).join('').trimEnd() + '…' : '';
  });
}

export function textCacheStats(): { widths: ReturnType<BoundedCache<number>['stats']>; fitted: ReturnType<BoundedCache<string>['stats']> } {
  return { widths: widths.stats(), fitted: fitted.stats() };
}
