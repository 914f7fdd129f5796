import { describe, expect, it } from 'vitest';

import {
  bannerOpacity,
  bubbleFor,
  coinText,
  compactLabels,
  fitFontSize,
  fullBubbles,
  labelPriority,
  placeItems,
  showsLabel,
  waitingText,
  type BubbleSubject,
  type LayoutItem,
} from './overlayLayout';

describe('labels', () => {
  it.each([
    ['the selected one, even while waiting', { id: 'a', kind: 'sub', status: 'waiting' }, 'a', 'a', 100],
    ['the hovered one', { id: 'a', kind: 'main', status: 'working' }, null, 'a', 95],
    ['a waiting one', { id: 'a', kind: 'sub', status: 'waiting' }, 'b', null, 90],
    ['an idle one with something to be done', { id: 'a', kind: 'sub', status: 'idle', waitingFor: 'Corrigir erro' }, 'b', null, 90],
    ['the pilot', { id: 'pilot', kind: 'main', status: 'idle' }, null, null, 50],
    ['anyone else', { id: 'a', kind: 'sub', status: 'working' }, null, 'b', 40],
  ] as const)('priority of %s', (_what, c, selected, hovered, expected) => {
    expect(labelPriority(c, selected, hovered)).toBe(expected);
  });

  it.each([
    // id, showNames, zoom, shown
    ['x', true, 0.99, true],
    ['x', true, 0.98, false],
    ['x', false, 4, false],
    ['sel', false, 0.3, true],
    ['hov', true, 0.3, true],
  ] as const)('label of %s with names %s at zoom %s: %s', (id, names, zoom, shown) => {
    expect(showsLabel(id, 'sel', 'hov', names, zoom)).toBe(shown);
  });

  it('labels are compact below zoom 2.5 only', () => {
    expect([2.49, 2.5, 3].map(compactLabels)).toEqual([true, false, false]);
  });
});

describe('waiting text', () => {
  it.each([
    ['precisa de você: aprovar o plano', 'Aprovar o plano'],
    ['Precisa de você:   revisar', 'Revisar'],
    ['escolher a porta', 'Escolher a porta'],
    ['', 'Responder no terminal'],
    [undefined, 'Responder no terminal'],
    ['precisa de você:', 'Responder no terminal'],
    ['ótimo, confirme', 'Ótimo, confirme'],
  ])('%j → %j', (input, expected) => {
    expect(waitingText(input)).toBe(expected);
  });
});

describe('bubbles', () => {
  const base: BubbleSubject = { id: 'a', roomId: 'r', status: 'working', title: 'Backend', delivering: false };
  const now = 1000;

  it.each([
    ['waiting → alert', { status: 'waiting', waitingFor: 'precisa de você: ok' }, 'all', 1, ['alert', 100, 'Ok']],
    ['a failed member, idle with its fix to do → alert', { status: 'idle', waitingFor: 'Corrigir erro' }, 'important', 1, ['alert', 100, 'Corrigir erro']],
    ['waiting with nothing said → answer in the terminal', { status: 'waiting' }, 'important', 1, ['alert', 100, 'Responder no terminal']],
    ['delivery', { delivering: true }, 'important', 1, ['delivery', 90, 'Backend']],
    ['delivery without title', { delivering: true, title: '' }, 'all', 1, ['delivery', 90, 'resultado']],
    ['speech', { speech: { text: 'Oi!', until: 2000 } }, 'all', 1, ['speech', 55, 'Oi!']],
    ['speech dropped below 0.6', { speech: { text: 'Oi!', until: 2000 } }, 'all', 0.59, null],
    ['speech over', { speech: { text: 'Oi!', until: 1000 } }, 'all', 2, null],
    ['nothing with "none"', { status: 'waiting' }, 'none', 3, null],
  ] as const)('%s', (_what, patch, mode, zoom, expected) => {
    const b = bubbleFor({ ...base, ...patch }, mode, zoom, now, false);
    expect(b ? [b.kind, b.priority, b.text] : null).toEqual(expected);
  });

  it('the alert leads with a raised hand and the delivery with a box and "Entregando:"', () => {
    expect(bubbleFor({ ...base, status: 'waiting' }, 'all', 1, now, false)).toMatchObject({ icon: '✋', lead: '' });
    expect(bubbleFor({ ...base, delivering: true }, 'all', 1, now, false)).toMatchObject({ icon: '📦', lead: 'Entregando:' });
  });
});

describe('reduction to chips below zoom 1.8', () => {
  const b = (priority: number, roomId: string) => ({ priority, roomId });

  it('keeps everything full from 1.8 up', () => {
    expect(fullBubbles([b(55, 'a'), b(55, 'a'), b(55, 'a')], 1.8)).toEqual([true, true, true]);
  });

  it('keeps one full bubble per room, the one of highest priority', () => {
    expect(fullBubbles([b(55, 'a'), b(100, 'a'), b(90, 'b')], 1.2)).toEqual([false, true, true]);
  });

  it('keeps at most four full bubbles, by priority', () => {
    const list = [b(55, 'a'), b(55, 'b'), b(90, 'c'), b(100, 'd'), b(55, 'e'), b(90, 'f')];
    expect(fullBubbles(list, 1)).toEqual([true, false, true, true, false, true]);
  });
});

describe('placement', () => {
  const item = (kind: LayoutItem['kind'], priority: number, x: number, y: number, chip = true, asChip = false): LayoutItem => ({
    kind, priority, x, y, w: 60, h: 20, chip: chip ? { w: 20, h: 20 } : null, asChip,
  });

  it('places items that do not touch as they are', () => {
    const placed = placeItems([item('speech', 55, 0, 100), item('speech', 55, 200, 100)]);
    expect(placed.map((p) => [p.index, p.chip, p.x, p.y])).toEqual([[0, false, -30, 80], [1, false, 170, 80]]);
  });

  it('shrinks an overlapping item to a chip when the chip fits beside the other', () => {
    // The chip (20 wide at x 45 → 35..55) clears the first item (−30..30).
    const placed = placeItems([item('delivery', 90, 0, 100), item('speech', 55, 45, 100)]);
    expect(placed.map((p) => [p.index, p.chip])).toEqual([[0, false], [1, true]]);
  });

  it('skips an overlapping item whose chip overlaps too, and one without a chip', () => {
    expect(placeItems([item('delivery', 90, 0, 100), item('speech', 55, 10, 100)]).map((p) => p.index)).toEqual([0]);
    expect(placeItems([item('label', 95, 0, 100, false), item('label', 40, 45, 100, false)]).map((p) => p.index)).toEqual([0]);
  });

  it('moves an overlapping alert up above what it hits instead of shrinking it', () => {
    const placed = placeItems([item('label', 100, 0, 100, false), item('alert', 100, 5, 100)]);
    const alert = placed.find((p) => p.index === 1)!;
    expect(alert.chip).toBe(false);
    expect(alert.y + alert.h).toBeLessThanOrEqual(80 - 2);
  });

  it('places by priority, so the higher one keeps its place', () => {
    const placed = placeItems([item('speech', 55, 55, 100), item('alert', 100, 10, 100)]);
    expect(placed[0]!.index).toBe(1);
    expect([placed[0]!.x, placed[0]!.y]).toEqual([-20, 80]);
    expect(placed.find((p) => p.index === 0)?.chip).toBe(true);
  });
});

describe('small rules', () => {
  it('fits a sign font between 18 and 7 px', () => {
    const widthAt = (px: number) => px * 10;
    expect(fitFontSize(widthAt, 200, 40)).toBe(18);
    expect(fitFontSize(widthAt, 95, 40)).toBe(9);
    expect(fitFontSize(widthAt, 60, 40)).toBeNull();
    expect(fitFontSize(widthAt, 200, 12)).toBe(12);
  });

  it('writes coin amounts with their sign and colour', () => {
    expect(coinText(15)).toEqual({ text: '+🪙15', color: '#ffd34d' });
    expect(coinText(-5)).toEqual({ text: '−🪙5', color: '#ff8a8a' });
  });

  it.each([
    [999, 0],
    [1000, 0],
    [1150, 0.5],
    [1300, 1],
    [4700, 0.5],
    [5000, 0],
  ])('banner opacity at %i is %d', (now, expected) => {
    expect(bannerOpacity(now, 1000, 5000)).toBeCloseTo(expected);
  });
});
