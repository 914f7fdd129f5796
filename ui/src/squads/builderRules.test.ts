import { describe, expect, it } from 'vitest';

import { parseDependsOn, parsePhaseInput, validateSquadDraft, type MemberDraft } from './builderRules';

const d = (role: string, prompt = 'faça', dependsOn = '', phase?: number): MemberDraft => ({
  role,
  prompt,
  dependsOn,
  ...(phase !== undefined ? { phase } : {}),
});

describe('squad builder validation', () => {
  it.each<[string, string, MemberDraft[], string]>([
    ['a blank name', '  ', [d('A')], 'Preencha todos os campos obrigatórios'],
    ['a blank role', 'Meu', [d('A'), d('  ')], 'Preencha todos os campos obrigatórios'],
    ['a blank prompt', 'Meu', [d('A', ' ')], 'Preencha todos os campos obrigatórios'],
    [
      'a built-in name',
      ' Caçador de Bugs ',
      [d('A')],
      '"Caçador de Bugs" é um nome reservado de squad padrão e não pode ser sobrescrito.',
    ],
    ['a repeated role', 'Meu', [d('Dev'), d(' Dev ')], 'Cada membro do squad deve possuir um papel exclusivo.'],
    ['a role depending on itself', 'Meu', [d('A'), d('B', 'x', 'A, B')], 'O papel "B" não pode depender de si mesmo.'],
    ['an unknown dependency', 'Meu', [d('A', 'x', 'Fantasma')], 'O papel "A" depende de "Fantasma", que não existe no squad.'],
    ['a cycle', 'Meu', [d('A', 'x', 'B'), d('B', 'x', 'A')], 'Dependência cíclica envolvendo "A".'],
    // Blank fields are reported before a reserved name, and so on down the list.
    ['several problems at once', 'Caçador de Bugs', [d(''), d('X', 'x', 'X')], 'Preencha todos os campos obrigatórios'],
    [
      'a self-dependency next to an unknown one',
      'Meu',
      [d('A', 'x', 'Z'), d('B', 'x', 'B')],
      'O papel "B" não pode depender de si mesmo.',
    ],
  ])('refuses %s', (_what, name, drafts, message) => {
    expect(validateSquadDraft(name, drafts)).toEqual({ ok: false, message });
  });

  it('normalises an accepted squad: trimmed texts, phases, dependencies only when given', () => {
    expect(
      validateSquadDraft(' API Backend ', [d(' Arquiteto ', ' Projete. '), d('Dev', 'Code', ' Arquiteto , ,', 1), d('QA', 'Teste', '', 4)]),
    ).toEqual({
      ok: true,
      name: 'API Backend',
      members: [
        { role: 'Arquiteto', prompt: 'Projete.', phase: 1 },
        { role: 'Dev', prompt: 'Code', phase: 1, dependsOn: ['Arquiteto'] },
        { role: 'QA', prompt: 'Teste', phase: 4 },
      ],
    });
  });

  it.each([
    ['3', 3],
    ['10', 10],
    ['42', 10],
    ['0', 1],
    ['-2', 1],
    ['', 1],
    ['abc', 1],
    ['2.7', 2],
  ])('the phase field %j gives %d', (text, phase) => {
    expect(parsePhaseInput(text)).toBe(phase);
  });

  it('splits dependencies at commas, trimming and dropping blanks', () => {
    expect(parseDependsOn(' A ,B,, , C d ')).toEqual(['A', 'B', 'C d']);
    expect(parseDependsOn('')).toEqual([]);
  });
});
