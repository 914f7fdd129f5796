import { describe, expect, it } from 'vitest';

import { memberLevels, phaseLevels } from './phaseLevels';
import type { SquadMember } from './templates';
import { BUILTIN_SQUADS } from './templates';

const m = (role: string, extra: Partial<SquadMember> = {}): SquadMember => ({ role, prompt: `faça ${role}`, ...extra });
const roles = (members: SquadMember[]) => phaseLevels(members).map((l) => [l.level, l.members.map((x) => x.role)]);

describe('phase levels', () => {
  it.each<[string, SquadMember[], Array<[number, string[]]>]>([
    ['members without phases run one by one in list order', [m('A'), m('B')], [[1, ['A']], [2, ['B']]]],
    ['members of the same phase run together', [m('A', { phase: 1 }), m('B', { phase: 1 })], [[1, ['A', 'B']]]],
    [
      'a dependency pushes its dependant past it',
      [m('A', { phase: 1 }), m('B', { phase: 1, dependsOn: ['A'] })],
      [[1, ['A']], [2, ['B']]],
    ],
    [
      'a dependency declared later still orders the members',
      [m('B', { phase: 1, dependsOn: ['A'] }), m('A', { phase: 3 })],
      [[3, ['A']], [4, ['B']]],
    ],
    [
      'the highest of phase and dependencies wins',
      [m('A', { phase: 1 }), m('B', { phase: 5, dependsOn: ['A'] }), m('C', { dependsOn: ['A', 'B'] })],
      [[1, ['A']], [5, ['B']], [6, ['C']]],
    ],
    ['gaps between phases are kept', [m('A', { phase: 2 }), m('B', { phase: 7 }), m('C', { phase: 2 })], [[2, ['A', 'C']], [7, ['B']]]],
    ['no members, no levels', [], []],
  ])('%s', (_what, members, expected) => {
    expect(roles(members)).toEqual(expected);
  });

  it.each<[string, SquadMember[], string]>([
    ['a two-role cycle', [m('A', { dependsOn: ['B'] }), m('B', { dependsOn: ['A'] })], 'Dependência cíclica envolvendo "A".'],
    ['a role depending on itself', [m('Solo', { dependsOn: ['Solo'] })], 'Dependência cíclica envolvendo "Solo".'],
    [
      'a longer cycle entered in the middle',
      [m('X'), m('A', { dependsOn: ['C'] }), m('B', { dependsOn: ['A'] }), m('C', { dependsOn: ['B'] })],
      'Dependência cíclica envolvendo "A".',
    ],
    ['a missing dependency', [m('A'), m('B', { dependsOn: ['Fantasma'] })], 'Dependência "Fantasma" de "B" não existe.'],
  ])('refuses %s', (_what, members, message) => {
    expect(() => phaseLevels(members)).toThrow(new Error(message));
  });

  it('computes each role once, however many roles depend on it', () => {
    // A wide diamond: without memoisation this would take 2^n steps.
    const members: SquadMember[] = [m('R0')];
    for (let i = 1; i <= 40; i++) members.push(m(`R${i}`, { phase: 1, dependsOn: [`R${i - 1}`, ...(i > 1 ? [`R${i - 2}`] : [])] }));
    expect(memberLevels(members).at(-1)).toBe(41);
  });

  it('orders every built-in squad by its phases', () => {
    for (const squad of BUILTIN_SQUADS) {
      expect(phaseLevels(squad.members).map((l) => l.level)).toEqual(squad.members.map((x) => x.phase));
    }
  });
});
