import { describe, expect, it } from 'vitest';

import { isValidMember, mergeStoredSquads } from './storedSquads';
import { BUILTIN_SQUADS } from './templates';

const builtinNames = BUILTIN_SQUADS.map((s) => s.name);
const member = { role: 'Dev', prompt: 'Faça.' };

describe('stored squads', () => {
  it('ships twelve built-in squads, the bug hunters first', () => {
    expect(builtinNames).toHaveLength(12);
    expect(builtinNames[0]).toBe('Caçador de Bugs');
  });

  it('keeps well-formed user squads after the built-ins', () => {
    const map = mergeStoredSquads({ Mine: [member, { role: 'QA', prompt: 'Teste.', phase: 2, dependsOn: ['Dev'] }] });
    expect(Object.keys(map)).toEqual([...builtinNames, 'Mine']);
    expect(map.Mine).toHaveLength(2);
  });

  it('never lets a stored entry replace a built-in or revive a legacy template', () => {
    const map = mergeStoredSquads({ 'Caçador de Bugs': [member], tdd_bugfix: [member], app_factory: [member] });
    expect(Object.keys(map)).toEqual(builtinNames);
    expect(map['Caçador de Bugs']).toEqual(BUILTIN_SQUADS[0]!.members);
  });

  it.each([[undefined], [null], [[member]], ['text'], [42]])('gives the built-ins alone for %j', (stored) => {
    expect(Object.keys(mergeStoredSquads(stored))).toEqual(builtinNames);
  });

  it.each([
    ['a blank role', { role: ' ', prompt: 'x' }, false],
    ['no prompt', { role: 'a' }, false],
    ['phase 0', { role: 'a', prompt: 'x', phase: 0 }, false],
    ['phase 1.5', { role: 'a', prompt: 'x', phase: 1.5 }, false],
    ['dependsOn not a list', { role: 'a', prompt: 'x', dependsOn: 'b' }, false],
    ['dependsOn with a number', { role: 'a', prompt: 'x', dependsOn: [1] }, false],
    ['phase 3 and dependencies', { role: 'a', prompt: 'x', phase: 3, dependsOn: ['b'] }, true],
  ])('a member with %s is valid: %s', (_what, value, ok) => {
    expect(isValidMember(value)).toBe(ok);
  });

  it('drops a squad with one invalid member', () => {
    expect(Object.keys(mergeStoredSquads({ Bad: [member, { role: 'x' }] }))).toEqual(builtinNames);
  });
});
