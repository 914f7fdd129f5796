import { describe, expect, it } from 'vitest';

import { Camera, FLIGHT_MS, minimumZoom, overviewZoom, zoomLevels } from './camera';

function camera(width: number, height: number, columns: number, dpr = 1): Camera {
  const cam = new Camera();
  cam.setView(width, height, dpr);
  cam.setBuilding(columns);
  return cam;
}

/** Runs the current flight to its end. */
function land(cam: Camera, start: number): void {
  cam.update(0, start + FLIGHT_MS);
}

describe('zoomLevels', () => {
  it.each([
    [1, 0.5, [0.5, 1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6]],
    [1, 1, [1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6]],
    [2, 0.7, [0.7, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6]],
    [2, 0.25, [0.25, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6]],
  ])('at dpr %d with minimum %d', (dpr, min, expected) => {
    const levels = zoomLevels(min, dpr);
    expect(levels).toHaveLength(expected.length);
    levels.forEach((l, i) => expect(l).toBeCloseTo(expected[i]!, 9));
  });

  it('keeps the device-pixel steps of a fractional ratio', () => {
    const levels = zoomLevels(1, 1.5);
    expect(levels.slice(0, 4).map((l) => +l.toFixed(3))).toEqual([1, 1.333, 2, 2.5]);
  });
});

describe('minimumZoom', () => {
  it.each([
    ['a roomy view', 1200, 800, 2, 1],
    ['a narrow view', 400, 800, 4, 0.359375],
    ['a tiny view', 100, 100, 8, 0.25],
  ])('%s', (_, w, h, columns, expected) => {
    expect(minimumZoom(columns, w, h)).toBeCloseTo(expected, 6);
  });
});

describe('overview', () => {
  const levels = zoomLevels(0.5, 1);
  it.each([
    ['snaps down to a close level', 1.1, 1],
    ['keeps the fitted zoom when the level below is too far', 1.9, 1.9],
    ['never goes past 4', 5.2, 4],
    ['keeps the fitted zoom when no level is below it', 0.4, 0.4],
  ])('%s', (_, fitted, expected) => {
    expect(overviewZoom(levels, fitted)).toBeCloseTo(expected, 9);
  });

  it.each([
    // 1 column, 1000×600: fitted min(968/272, 556/520) = 1.069, snapped to 1.
    ['snapped', 1000, 600, 1, [0, 0, 0, 0], { zoom: 1, cx: 128, cy: 224 }],
    // 2 columns, 1200×800: fitted 756/520 = 1.4538; the level 1 is below 82 % of it.
    ['unsnapped', 1200, 800, 2, [0, 0, 0, 0], { zoom: 756 / 520, cx: 256, cy: 236 - 12 / (756 / 520) }],
    // A top panel of 100 px: fitted 456/520, the centre moves down by half the covered height.
    ['under a panel', 1000, 600, 1, [100, 0, 0, 0], { zoom: 456 / 520, cx: 128, cy: 236 - 62 / (456 / 520) }],
    ['beside a side panel', 1000, 600, 1, [0, 0, 0, 200], { zoom: 1, cx: 28, cy: 224 }],
  ] as const)('fits the building, %s', (_, w, h, columns, insets, expected) => {
    const cam = camera(w, h, columns);
    cam.setInsets(insets[0], insets[1], insets[2], insets[3]);
    cam.overview(false, 0);
    expect(cam.zoom).toBeCloseTo(expected.zoom, 6);
    expect(cam.cx).toBeCloseTo(expected.cx, 6);
    expect(cam.cy).toBeCloseTo(expected.cy, 6);
  });

  it('zooming out from an overview below the minimum stays there instead of jumping in', () => {
    const cam = camera(1000, 600, 1);
    cam.setInsets(100, 0, 0, 0);
    cam.overview(false, 0);
    const zoom = cam.zoom;
    expect(zoom).toBeLessThan(cam.minZoom());
    cam.zoomBy(0.8, 0);
    land(cam, 0);
    cam.zoomAt(500, 300, 0.5, false);
    expect(cam.zoom).toBeCloseTo(zoom, 9);
  });

  it('follows a resized view while it is shown', () => {
    const cam = camera(1000, 600, 1);
    cam.overview(false, 0);
    cam.setView(1200, 800, 1);
    expect(cam.zoom).toBeCloseTo(1.4538, 3);
  });
});

describe('bounds', () => {
  it('keeps the view inside the building and its surroundings', () => {
    // 4 columns (1024 px) at zoom 1 in 400×300: the centre stays within 88..936 × 54..506.
    const cam = camera(400, 300, 4);
    cam.panBy(10000, 10000);
    expect([cam.cx, cam.cy]).toEqual([88, 54]);
    cam.panBy(-100000, -100000);
    expect([cam.cx, cam.cy]).toEqual([936, 506]);
  });

  it('centres an axis the view is larger than, and keeps its bounds inside the view', () => {
    const cam = camera(400, 300, 4);
    cam.zoomAt(200, 150, 0.01, false);
    expect(cam.zoom).toBeCloseTo(cam.minZoom(), 9);
    cam.panBy(0, 100000);
    expect(cam.cy).toBeCloseTo(280, 6);
    // A small move that keeps the bounds in view is allowed.
    cam.panBy(0, -10);
    expect(cam.cy).toBeCloseTo(280 + 10 / cam.zoom, 6);
  });
});

describe('zooming', () => {
  it('keeps the world point under the pointer', () => {
    const cam = camera(1200, 800, 4);
    const before = cam.screenToWorld(700, 300);
    cam.zoomAt(700, 300, 1.7, false);
    const after = cam.screenToWorld(700, 300);
    expect(after.x).toBeCloseTo(before.x, 6);
    expect(after.y).toBeCloseTo(before.y, 6);
    expect(cam.zoom).toBeCloseTo(1.7, 9);
  });

  it.each([
    ['a small factor in takes the next level', 1, 1.1, 2],
    ['a small factor out takes the level below', 2, 0.9, 1],
    ['a large factor lands on the nearest level', 1, 3.2, 3],
    ['in at the top stays', 6, 2, 6],
  ])('zoomBy: %s', (_, from, factor, expected) => {
    const cam = camera(1200, 800, 2);
    cam.zoomAt(600, 400, from, false);
    cam.zoomBy(factor, 1000);
    land(cam, 1000);
    expect(cam.zoom).toBeCloseTo(expected, 9);
    expect(cam.isAnimating()).toBe(false);
  });

  it('accumulates wheel steps on the level it is flying to', () => {
    const cam = camera(1200, 800, 2);
    cam.stepAt(600, 400, 1, 0);
    cam.stepAt(600, 400, 1, 50);
    land(cam, 50);
    expect(cam.zoom).toBe(2.5);
  });
});

describe('focus', () => {
  it.each([
    ['from afar it comes to the level nearest 3', 1, 3],
    ['closer already, it keeps the zoom', 5, 5],
  ])('an agent: %s', (_, from, expected) => {
    const cam = camera(1200, 800, 2);
    cam.zoomAt(600, 400, from, false);
    cam.focusPoint(300, 200, 0);
    expect(cam.isAnimating()).toBe(true);
    land(cam, 0);
    expect([cam.zoom, cam.cx, cam.cy]).toEqual([expected, 300, 200]);
  });

  it.each([
    // 10×8 tiles + 16 px in 1200×800 with 40 px margins: fits at 5, held to 4.
    ['a small room is held to 4', { x: 0, y: 0, w: 10, h: 8 }, 4, [80, 64]],
    // 16×20 tiles → 272×336: min(1120/272, 720/336 = 2.14) snapped down to 2.
    ['a large room snaps down', { x: 8, y: 2, w: 16, h: 20 }, 2, [256, 192]],
  ])('a room: %s', (_, rect, zoom, centre) => {
    const cam = camera(1200, 800, 2);
    cam.focusRect(rect, 0);
    land(cam, 0);
    expect([cam.zoom, cam.cx, cam.cy]).toEqual([zoom, ...centre]);
  });

  it('eases the centre towards a followed point', () => {
    const cam = camera(1200, 800, 4);
    cam.zoomAt(600, 400, 2, false);
    const start = cam.cx;
    cam.follow(start + 100, cam.cy, 0.1);
    expect(cam.cx - start).toBeCloseTo(100 * (1 - Math.exp(-0.6)), 6);
  });
});

describe('screen and world', () => {
  it('round-trips a point', () => {
    const cam = camera(800, 600, 2, 2);
    cam.zoomAt(123, 456, 2.5, false);
    const w = cam.screenToWorld(321, 77);
    const s = cam.worldToScreen(w.x, w.y);
    expect(s.x).toBeCloseTo(321, 9);
    expect(s.y).toBeCloseTo(77, 9);
  });
});
