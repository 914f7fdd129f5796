// When the office asks for its typing sound. Pure: the clock and the random source come in,
// so the rhythm can be checked without a page.

import type { Random } from './random';

/** How often the typists in view are counted. */
export const KEYS_POLL_MS = 160;

export interface KeysCue {
  count: number;
}

/**
 * The typing sound's rhythm: every 160 ms at most the typists in view are counted (n); with
 * probability min(0.8, 0.3 + 0.12·n), and not before the last cue's delay of
 * (700 + r·1500) / √min(n, 6) ms has passed, a cue of 2 to 6 clicks is emitted.
 */
export class KeysRhythm {
  private lastPoll = -Infinity;
  private lastCue = -Infinity;
  private delay = 0;

  constructor(private readonly random: Random) {}

  /** Called each frame with the number of typists in view; returns a cue or null. */
  poll(now: number, typists: number): KeysCue | null {
    if (now - this.lastPoll < KEYS_POLL_MS) return null;
    this.lastPoll = now;
    if (typists <= 0) return null;
    if (this.random() >= Math.min(0.8, 0.3 + 0.12 * typists)) return null;
    if (now - this.lastCue < this.delay) return null;
    this.lastCue = now;
    this.delay = (700 + this.random() * 1500) / Math.sqrt(Math.min(typists, 6));
    return { count: 2 + Math.min(4, Math.floor(this.random() * 5)) };
  }
}

/** Stereo position of a sound at screen x: −0.7 (left) to 0.7 (right). */
export function panAt(x: number, viewWidth: number): number {
  const half = viewWidth / 2;
  if (half <= 0) return 0;
  return Math.max(-0.7, Math.min(0.7, ((x - half) / half) * 0.7));
}

/** Sounds are quieter when zoomed out. */
export function zoomGain(zoom: number): number {
  return Math.max(0.45, Math.min(1, 0.25 + 0.25 * zoom));
}

/**
 * Script time per frame, kept for the last frames in a ring (no allocation per frame), for
 * the page's test hook and the benchmarks.
 */
export class FrameStats {
  frames = 0;
  private readonly ring: Float64Array;
  private next = 0;
  private filled = 0;

  constructor(size = 3600) {
    this.ring = new Float64Array(size);
  }

  record(ms: number): void {
    this.frames++;
    this.ring[this.next] = ms;
    this.next = (this.next + 1) % this.ring.length;
    if (this.filled < this.ring.length) this.filled++;
  }

  reset(): void {
    this.next = 0;
    this.filled = 0;
  }

  summary(): { frames: number; samples: number; mean: number; p95: number; max: number } {
    const values = Array.from(this.ring.subarray(0, this.filled)).sort((a, b) => a - b);
    const n = values.length;
    const mean = n ? values.reduce((s, v) => s + v, 0) / n : 0;
    const p95 = n ? values[Math.min(n - 1, Math.floor(n * 0.95))]! : 0;
    return { frames: this.frames, samples: n, mean, p95, max: n ? values[n - 1]! : 0 };
  }
}
