import { describe, expect, it } from 'vitest';

import { COST_COLOURS, costLevel, pushCostSample, SPARKLINE_SAMPLES, sparklinePoints } from './sparkline';

describe('cost samples', () => {
  it('keeps distinct successive values only', () => {
    let s: readonly number[] = [];
    for (const v of [0, 0, 0.1, 0.1, 0.2, 0.1]) s = pushCostSample(s, v);
    expect(s).toEqual([0, 0.1, 0.2, 0.1]);
  });

  it('keeps the newest 40', () => {
    let s: readonly number[] = [];
    for (let i = 0; i < 45; i++) s = pushCostSample(s, i);
    expect(s).toHaveLength(SPARKLINE_SAMPLES);
    expect(s[0]).toBe(5);
    expect(s[39]).toBe(44);
  });
});

describe('sparkline geometry', () => {
  it.each([
    ['one point sits at x = 0', [0.5], 1, '0,10'],
    ['points spread over 60 px, the limit at the top', [0, 0.5, 1], 1, '0,20 30,10 60,0'],
    ['a total over the limit goes above the top', [2], 1, '0,-20'],
    ['a zero limit is taken as 0.001', [0.001, 0], 0, '0,0 60,20'],
    ['no samples, no points', [], 1, ''],
  ])('%s', (_what, samples, limit, points) => {
    expect(sparklinePoints(samples, limit)).toBe(points);
  });
});

describe('cost colour', () => {
  it.each([
    [0, 1, true, 'ok'],
    [0.79, 1, true, 'ok'],
    [0.8, 1, true, 'warning'],
    [0.99, 1, true, 'warning'],
    [1, 1, true, 'over'],
    [3, 1, true, 'over'],
    [3, 1, false, 'ok'],
    [0, 0, true, 'ok'],
  ])('cost %d with limit %d (enabled %s) is %s', (cost, limit, enabled, level) => {
    expect(costLevel(cost, limit, enabled)).toBe(level);
  });

  it('uses red, amber and green', () => {
    expect(COST_COLOURS).toEqual({ over: '#f85149', warning: '#d29922', ok: '#3fb950' });
  });
});
