import { describe, expect, it } from 'vitest';

import { fnv1a } from './random';

describe('fnv1a', () => {
  it.each([
    ['', 2166136261],
    ['a', 3826002220],
    ['foobar', 3214735720],
    // Over UTF-16 units: the rocket is two surrogates, the accents one unit each.
    ['Conceição 🚀', 1106982470],
    ['standby_0_Arquiteto', 3743839876],
  ])('hashes %j to %d', (text, expected) => {
    expect(fnv1a(text)).toBe(expected);
  });
});
