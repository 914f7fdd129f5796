import { describe, expect, it } from 'vitest';

import { NAMES, NamePicker } from './names';
import { fnv1a } from './random';

/** Ids whose hash starts at the same place in the list. */
function idsWithStart(start: number, count: number): string[] {
  const ids: string[] = [];
  for (let i = 0; ids.length < count; i++) {
    const id = `agent_${i}`;
    if (fnv1a(id) % NAMES.length === start) ids.push(id);
  }
  return ids;
}

describe('NAMES', () => {
  it('alternates 60 female and 60 male names, all different', () => {
    expect(NAMES).toHaveLength(120);
    expect(new Set(NAMES.map((n) => n.name)).size).toBe(120);
    expect(NAMES.slice(0, 4)).toEqual([
      { name: 'Ana', look: 'f' },
      { name: 'Arthur', look: 'm' },
      { name: 'Beatriz', look: 'f' },
      { name: 'Bruno', look: 'm' },
    ]);
    expect(NAMES.every((n, i) => n.look === (i % 2 === 0 ? 'f' : 'm'))).toBe(true);
  });
});

describe('NamePicker', () => {
  it('starts at the id hash and skips names already given', () => {
    const [a, b] = idsWithStart(7, 2) as [string, string];
    const picker = new NamePicker();
    expect(picker.pick(a)).toEqual(NAMES[7]);
    expect(picker.pick(b)).toEqual(NAMES[8]);
  });

  it('wraps around the list and numbers the start name once every name is taken', () => {
    const picker = new NamePicker();
    for (let i = 0; i < 120; i++) picker.pick(`filler_${i}`);
    const [first, second] = idsWithStart(119, 2) as [string, string];
    expect(picker.pick(first)).toEqual({ name: `${NAMES[119]!.name} 2`, look: NAMES[119]!.look });
    expect(picker.pick(second)).toEqual({ name: `${NAMES[119]!.name} 3`, look: NAMES[119]!.look });
  });

  it('wraps from the end of the list to its start', () => {
    const picker = new NamePicker();
    const [a, b] = idsWithStart(119, 2) as [string, string];
    picker.pick(a);
    expect(picker.pick(b)).toEqual(NAMES[0]);
  });

  it('gives the same id the same name in a fresh snapshot', () => {
    expect(new NamePicker().pick('x').name).toBe(new NamePicker().pick('x').name);
  });
});
