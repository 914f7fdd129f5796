import { describe, expect, it } from 'vitest';

import { FrameStats, KeysRhythm, panAt, zoomGain } from './cues';

/** A random source that plays back the given numbers in turn. */
const script = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length]!;
};

describe('the typing sound rhythm', () => {
  it('counts at most every 160 ms and needs a typist', () => {
    const rhythm = new KeysRhythm(script(0, 0, 0));
    expect(rhythm.poll(1000, 0)).toBeNull();
    expect(rhythm.poll(1100, 3)).toBeNull(); // 100 ms after the last count
    expect(rhythm.poll(1160, 3)).not.toBeNull();
  });

  it.each([
    // typists, draw, cue?
    [1, 0.41, true], // chance 0.42
    [1, 0.42, false],
    [4, 0.77, true], // chance 0.78
    [10, 0.79, true], // capped at 0.8
    [10, 0.8, false],
  ])('with %i typists a draw of %f gives a cue: %s', (n, draw, expected) => {
    const rhythm = new KeysRhythm(script(draw, 0, 0));
    expect(rhythm.poll(0, n) !== null).toBe(expected);
  });

  it('waits (700 + r·1500) / √min(n, 6) ms after a cue and plays 2 to 6 clicks', () => {
    // chance draw 0, delay draw 0.5 → 1450 ms / √4 = 725 ms, clicks draw 0.99 → 6
    const rhythm = new KeysRhythm(script(0, 0.5, 0.99));
    expect(rhythm.poll(0, 4)).toEqual({ count: 6 });
    expect(rhythm.poll(700, 4)).toBeNull(); // counted, but 25 ms too early
    expect(rhythm.poll(860, 4)).not.toBeNull();
    const fewest = new KeysRhythm(script(0, 0, 0));
    expect(fewest.poll(0, 1)).toEqual({ count: 2 });
  });
});

describe('stereo position and zoom gain', () => {
  it.each([
    [0, 800, -0.7],
    [400, 800, 0],
    [600, 800, 0.35],
    [2000, 800, 0.7],
    [10, 0, 0],
  ])('x %f of a %f-wide view pans %f', (x, w, pan) => {
    expect(panAt(x, w)).toBeCloseTo(pan, 9);
  });

  it.each([
    [0.25, 0.45],
    [1, 0.5],
    [2, 0.75],
    [4, 1],
    [6, 1],
  ])('zoom %f gives a gain of %f', (zoom, gain) => {
    expect(zoomGain(zoom)).toBeCloseTo(gain, 9);
  });
});

describe('frame statistics', () => {
  it('keeps the last frames only and gives their mean and 95th percentile', () => {
    const stats = new FrameStats(20);
    for (let i = 0; i < 30; i++) stats.record(i < 10 ? 1000 : i - 9); // the first ten fall out
    const s = stats.summary();
    expect(s.frames).toBe(30);
    expect(s.samples).toBe(20);
    expect(s.mean).toBeCloseTo(10.5, 9);
    expect(s.p95).toBe(20);
    expect(s.max).toBe(20);
  });
});
