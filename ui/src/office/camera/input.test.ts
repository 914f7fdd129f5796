import { describe, expect, it } from 'vitest';

import { isDoubleTap, keyAction, smoothZoomFactor, WheelSteps, wheelPixels } from './input';

describe('wheel', () => {
  it.each([
    [3, 0, 3],
    [3, 1, 99],
    [1, 2, 400],
  ])('a delta of %d in mode %d is %d pixels', (delta, mode, pixels) => {
    expect(wheelPixels(delta, mode)).toBe(pixels);
  });

  it('zooms in smoothly when scrolling up and out when scrolling down', () => {
    expect(smoothZoomFactor(-100)).toBeCloseTo(Math.exp(1.2), 9);
    expect(smoothZoomFactor(100)).toBeCloseTo(Math.exp(-1.2), 9);
  });

  it.each([
    ['one notch short of a step', [40], [0]],
    ['steps in once the scrolling reaches 50 px', [-30, -30], [0, 1]],
    ['carries the remainder', [-120, -30], [2, 1]],
    ['starts afresh when turned the other way', [-40, 20, 40], [0, 0, -1]],
  ])('plain wheel %s', (_, deltas, steps) => {
    const wheel = new WheelSteps();
    expect(deltas.map((d) => wheel.add(d))).toEqual(steps);
  });
});

describe('keyAction', () => {
  it.each([
    ['ArrowLeft', { kind: 'pan', dx: 90, dy: 0 }],
    ['D', { kind: 'pan', dx: -90, dy: 0 }],
    ['w', { kind: 'pan', dx: 0, dy: 90 }],
    ['ArrowDown', { kind: 'pan', dx: 0, dy: -90 }],
    ['=', { kind: 'zoom', factor: 1.25 }],
    ['_', { kind: 'zoom', factor: 0.8 }],
    ['0', { kind: 'overview' }],
    ['x', null],
    ['Enter', null],
  ])('%s', (key, action) => {
    expect(keyAction(key)).toEqual(action);
  });
});

describe('isDoubleTap', () => {
  const first = { x: 100, y: 100, at: 1000 };
  it.each([
    ['close in time and place', { x: 110, y: 115, at: 1300 }, true],
    ['too late', { x: 100, y: 100, at: 1321 }, false],
    ['too far', { x: 125, y: 100, at: 1100 }, false],
  ])('%s', (_, tap, expected) => {
    expect(isDoubleTap(first, tap)).toBe(expected);
  });

  it('needs a first tap', () => {
    expect(isDoubleTap(null, first)).toBe(false);
  });
});
