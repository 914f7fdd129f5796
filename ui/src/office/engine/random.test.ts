import { describe, expect, it } from 'vitest';

import { fnv1a, mulberry32 } from './random';

describe('fnv1a', () => {
  it.each([
    ['', 2166136261],
    ['a', 3826002220],
    ['foobar', 3214735720],
    // Over UTF-16 units: the rocket is two surrogates, the accents one unit each.
    ['Conceição 🚀', 1106982470],
    ['standby_0_Arquiteto', 3743839876],
    ['tavrino', 1715558034],
  ])('hashes %j to %d', (text, expected) => {
    expect(fnv1a(text)).toBe(expected);
  });
});

// Expected values from an independent implementation of the same generator.
describe('mulberry32', () => {
  it.each([
    [0, [0.26642920868471265, 0.0003297457005828619, 0.2232720274478197, 0.1462021479383111]],
    [1, [0.6270739405881613, 0.002735721180215478, 0.5274470399599522, 0.9810509674716741]],
    [12345, [0.9797282677609473, 0.3067522644996643, 0.484205421525985, 0.817934412509203]],
    [4294967295, [0.8964226141106337, 0.189478256739676, 0.7156526781618595, 0.9440599093213677]],
    [2166136261, [0.6112444521859288, 0.4935242917854339, 0.7740248835179955, 0.4122861116193235]],
  ])('seed %i gives its first four numbers', (seed, values) => {
    const r = mulberry32(seed);
    expect([r(), r(), r(), r()]).toEqual(values);
  });
});
