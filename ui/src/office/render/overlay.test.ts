import { describe, expect, it } from 'vitest';

import { Overlay } from './overlay';

describe('Overlay floating texts', () => {
  it('keeps at most 24 in flight', () => {
    const overlay = new Overlay();
    for (let i = 0; i < 30; i++) overlay.addFloating(`c${i}`, i, 1000 + i);
    expect(overlay.floatingCount()).toBe(24);
  });
});
