import { describe, expect, it } from 'vitest';

import { fitText, textCacheStats, textWidth } from './text';

/** Six pixels a character, counting how often the browser would be asked. */
function fakeCtx() {
  const ctx = { font: '', calls: 0, measureText: (t: string) => (ctx.calls++, { width: Array.from(t).length * 6 }) };
  return ctx;
}

describe('fitted texts', () => {
  it.each([
    ['Camila', 60, 'Camila'],
    ['Camila Rocha', 60, 'Camila Ro…'],
    ['Camila Rocha', 30, 'Cami…'],
    ['Camila', 5, ''],
    ['Ana Souza', 59.5, 'Ana Souza'],
  ])('%j in %d px → %j', (text, max, expected) => {
    expect(fitText(fakeCtx(), 'f1', text, max)).toBe(expected);
  });

  it('does not measure a text twice in the same font', () => {
    const ctx = fakeCtx();
    textWidth(ctx, 'f2', 'Bruno');
    textWidth(ctx, 'f2', 'Bruno');
    fitText(ctx, 'f2', 'Bruno Lima Castro', 40);
    const calls = ctx.calls;
    fitText(ctx, 'f2', 'Bruno Lima Castro', 40);
    expect(ctx.calls).toBe(calls);
    expect(textCacheStats().widths.hits).toBeGreaterThan(0);
  });
});
