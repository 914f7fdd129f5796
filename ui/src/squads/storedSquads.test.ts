import { describe, expect, it, vi } from 'vitest';

import {
  isValidMember,
  mergeStoredSquads,
  readSquadsMap,
  SQUADS_STORAGE_KEY,
  squadMembersFor,
  withSquad,
  writeSquadsMap,
} from './storedSquads';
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

describe('squads map in storage', () => {
  const store = (text: string | null) => ({ read: (key: string) => (key === SQUADS_STORAGE_KEY ? text : null) });

  it.each([
    ['nothing stored', null],
    ['unreadable JSON', '{"Mine": [' ],
    ['a list', JSON.stringify([member])],
  ])('gives the built-ins alone for %s', (_what, text) => {
    expect(Object.keys(readSquadsMap(store(text)))).toEqual(builtinNames);
  });

  it('reads back what it writes, built-ins first and then the user squads', () => {
    let saved = '';
    const map = withSquad(mergeStoredSquads(undefined), 'Mine', [member]);
    writeSquadsMap({ write: (key, value) => key === SQUADS_STORAGE_KEY && (saved = value) }, map);
    expect(JSON.parse(saved)).toEqual(map);
    expect(Object.keys(readSquadsMap(store(saved)))).toEqual([...builtinNames, 'Mine']);
  });

  it('only logs a storage failure', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() =>
      writeSquadsMap(
        {
          write: () => {
            throw new Error('quota');
          },
        },
        {},
      ),
    ).not.toThrow();
    expect(log).toHaveBeenCalledWith('Erro ao salvar squads:', expect.any(Error));
    log.mockRestore();
  });

  it('keeps a stored squad called "__proto__" as an ordinary user squad', () => {
    const map = mergeStoredSquads(JSON.parse('{"__proto__": [{"role": "A", "prompt": "b"}]}'));
    expect(Object.keys(map)).toEqual([...builtinNames, '__proto__']);
    expect(Object.getPrototypeOf(map)).toBe(Object.prototype);
  });

  it('replaces a squad in place and appends a new one', () => {
    const map = withSquad(withSquad({ A: [member], B: [member] }, 'A', [{ role: 'X', prompt: 'y' }]), 'C', [member]);
    expect(Object.keys(map)).toEqual(['A', 'B', 'C']);
    expect(map.A).toEqual([{ role: 'X', prompt: 'y' }]);
  });

  it('deploys the named squad, else the first one, else nobody', () => {
    const map = { First: [member], Second: [{ role: 'QA', prompt: 'x' }] };
    expect(squadMembersFor(map, 'Second')).toEqual(map.Second);
    expect(squadMembersFor(map, 'Missing')).toEqual(map.First);
    expect(squadMembersFor(map, 'toString')).toEqual(map.First);
    expect(squadMembersFor({}, 'Missing')).toEqual([]);
  });
});
