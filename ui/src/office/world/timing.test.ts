import { describe, expect, it } from 'vitest';

import { daylightAt } from './daylight';
import {
  chooseElevator, doorState, isDoorOpen, makeElevator, reserveArrival, stepElevator,
} from './elevators';
import { lightOffLevel, lightOnLevel } from './lights';
import type { Spot } from './types';

const spot: Spot = { id: 'e', kind: 'elevator', areaId: 'core:recepcao', tx: 2, ty: 2, x: 48, y: 43, facing: 'up', seated: false };

describe('elevator door', () => {
  it('opens at 9 units a second, counts as open from 3.95 and holds 650 ms after the last user', () => {
    const e = makeElevator(0, spot);
    let now = 1000;
    e.users.add('x');
    expect(stepElevator(e, 0.1, now)).toBe(true); // the door starts opening
    expect(e.opening).toBeCloseTo(0.9, 9);
    expect(stepElevator(e, 0.1, (now += 100))).toBe(false);
    expect(e.opening).toBeCloseTo(1.8, 9);
    e.opening = 3.94;
    expect(isDoorOpen(e)).toBe(false);
    stepElevator(e, 0.002, now);
    expect(isDoorOpen(e)).toBe(true);
    stepElevator(e, 0.1, (now += 100));
    expect(e.opening).toBe(4);
    expect(doorState(e)).toBe(4);
    e.users.delete('x');
    const left = now;
    // Still held open up to 650 ms after the last step with a user.
    for (now = left + 100; now < left + 650; now += 100) {
      stepElevator(e, 0.1, now);
      expect(e.opening).toBe(4);
    }
    stepElevator(e, 0.1, left + 650);
    expect(e.opening).toBeCloseTo(3.1, 9);
    expect(doorState(e)).toBe(3);
    for (let i = 0; i < 5; i++) stepElevator(e, 0.1, left + 750 + 100 * i);
    expect(e.opening).toBe(0);
  });

  it('spaces reserved arrivals 520 ms apart and picks the emptier elevator', () => {
    const e = makeElevator(0, spot);
    expect([reserveArrival(e, 1000), reserveArrival(e, 1000), reserveArrival(e, 1200), reserveArrival(e, 5000)]).toEqual([
      1000, 1520, 2040, 5000,
    ]);
    const a = makeElevator(0, spot);
    const b = makeElevator(1, spot);
    a.users.add('x');
    expect(chooseElevator([a, b], () => 0)).toBe(b);
    b.users.add('y');
    expect(chooseElevator([a, b], () => 0)).toBe(a);
    expect(chooseElevator([a, b], () => 0.99)).toBe(b);
  });
});

describe('light flicker', () => {
  it.each([
    [0, 0.75], [69, 0.75], [70, 0.1], [159, 0.1], [160, 0.9], [219, 0.9], [220, 0.25], [329, 0.25],
    [330, 0.25], [440, 0.625], [550, 1], [5000, 1],
  ])('on, %i ms: %f', (t, level) => expect(lightOnLevel(t)).toBeCloseTo(level, 9));

  it.each([
    [0, 0.55], [59, 0.55], [60, 0.95], [119, 0.95], [120, 0.95], [360, 0.475], [600, 0], [5000, 0],
  ])('off, %i ms: %f', (t, level) => expect(lightOffLevel(t)).toBeCloseTo(level, 9));
});

describe('daylight', () => {
  it.each([
    [0, 1, 0, [70, 84, 140], 'madrugada'],
    [4.5, 1, 0, [72, 86, 142], 'madrugada'],
    [6.2, 0.38, 0.9, [222.5, 177, 171], 'amanhecer'],
    [12, 0, 0, [255, 255, 255], 'dia'],
    [17.75, 0.1733333, 0.8166667, [255, 213.3333, 176.6667], 'entardecer'],
    [19.25, 0.85, 0.3, [110, 108, 162], 'noite'],
    [22, 1, 0, [75, 90, 145], 'noite'],
  ] as const)('%f h', (hour, night, warm, outside, phase) => {
    const d = daylightAt(hour);
    expect(d.night).toBeCloseTo(night, 5);
    expect(d.warm).toBeCloseTo(warm, 5);
    d.outside.forEach((c, i) => expect(c).toBeCloseTo(outside[i]!, 3));
    expect(d.phase).toBe(phase);
  });

  it('mixes the indoor light by night and warmth, and lets the sun in only by day', () => {
    expect(daylightAt(12).light).toEqual([255, 255, 255]);
    expect(daylightAt(2).light).toEqual([244, 220, 184]);
    expect(daylightAt(2).dim).toEqual([138, 144, 180]);
    // 6.5 h: night 0.2, warm 1 → white towards (244,220,184) by 0.2, then towards (255,222,184) by 0.44.
    const l = daylightAt(6.5).light;
    const r1 = 255 + (244 - 255) * 0.2;
    expect(l[0]).toBeCloseTo(r1 + (255 - r1) * 0.44, 6);
    for (const h of [3, 6, 18.5, 21]) expect(daylightAt(h).shaft.strength).toBe(0);
    const morning = daylightAt(7.2).shaft;
    const noon = daylightAt(12.25).shaft;
    expect(morning.strength).toBeGreaterThan(noon.strength);
    expect(morning.length).toBeGreaterThan(noon.length);
    expect(morning.length).toBeLessThanOrEqual(88);
    expect(noon.length).toBeGreaterThanOrEqual(18);
    expect(Math.sign(morning.slant)).toBe(-Math.sign(daylightAt(17.2).shaft.slant));
  });
});
