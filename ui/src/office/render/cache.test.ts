import { describe, expect, it } from 'vitest';

import { BoundedCache } from './cache';

describe('BoundedCache', () => {
  it('makes each entry once and counts hits and misses', () => {
    const cache = new BoundedCache<number>(10);
    let made = 0;
    const make = () => ++made;
    expect([cache.get('a', make), cache.get('a', make), cache.get('b', make)]).toEqual([1, 1, 2]);
    expect(cache.stats()).toMatchObject({ size: 2, hits: 1, misses: 2 });
  });

  it('never grows past its limit and drops the entries used least recently', () => {
    const cache = new BoundedCache<string>(8);
    for (let i = 0; i < 8; i++) cache.get(`k${i}`, (k) => k);
    cache.get('k0', () => 'again'); // k0 becomes the most recent
    for (let i = 8; i < 40; i++) cache.get(`k${i}`, (k) => k);
    expect(cache.size).toBeLessThanOrEqual(8);
    expect(cache.peek('k1')).toBeUndefined();
    expect(cache.peek('k39')).toBe('k39');
  });

  it('refuses a limit below one', () => {
    expect(() => new BoundedCache(0)).toThrow(/at least 1/);
  });
});
