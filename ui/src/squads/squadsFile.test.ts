import { describe, expect, it } from 'vitest';

import { applyImport, exportFileName, exportText, parseSquadsFile } from './squadsFile';
import { builtinSquadsMap } from './storedSquads';
import type { SquadsMap } from './templates';

const member = { role: 'Dev', prompt: 'Faça.' };

describe('squads file', () => {
  it('exports the whole map indented by two spaces under a timestamped name', () => {
    const map = { Meu: [member] };
    expect(exportText(map)).toBe('{\n  "Meu": [\n    {\n      "role": "Dev",\n      "prompt": "Faça."\n    }\n  ]\n}');
    expect(exportFileName(1712345678901)).toBe('tavrino-squads-1712345678901.json');
  });

  it.each<[string, string, string]>([
    ['text that is not JSON', '{ squads', 'Erro ao ler JSON: '],
    ['a list', JSON.stringify([member]), 'Formato inválido: o JSON deve conter um mapa de squads.'],
    ['null', 'null', 'Formato inválido: o JSON deve conter um mapa de squads.'],
    ['a number', '7', 'Formato inválido: o JSON deve conter um mapa de squads.'],
    ['an empty map', '{}', 'Formato inválido: nenhum squad válido com membros estruturados encontrado.'],
    [
      'only malformed squads',
      JSON.stringify({ Vazio: [], Texto: 'x', Ruim: [member, { role: 'QA' }], Fase: [{ ...member, phase: 0 }] }),
      'Formato inválido: nenhum squad válido com membros estruturados encontrado.',
    ],
  ])('refuses %s', (_what, text, message) => {
    const result = parseSquadsFile(text);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.message.startsWith(message)).toBe(true);
    if (!result.ok && message.endsWith(': ')) expect(result.message.length).toBeGreaterThan(message.length);
  });

  it('takes the valid squads and ignores the rest', () => {
    const text = JSON.stringify({
      Bom: [member, { role: 'QA', prompt: 'Teste.', phase: 2, dependsOn: ['Dev'] }],
      Vazio: [],
      Ruim: [{ role: 'x' }],
    });
    expect(parseSquadsFile(text)).toEqual({
      ok: true,
      squads: [['Bom', [member, { role: 'QA', prompt: 'Teste.', phase: 2, dependsOn: ['Dev'] }]]],
    });
  });

  it('merges over the current map, replacing same names, built-ins included, in place', () => {
    const current: SquadsMap = { ...builtinSquadsMap(), Meu: [member] };
    const result = parseSquadsFile(JSON.stringify({ 'Caçador de Bugs': [member], Novo: [member], Meu: [{ role: 'Y', prompt: 'z' }] }));
    if (!result.ok) throw new Error(result.message);
    const next = applyImport(current, result.squads);
    const names = Object.keys(next);
    expect(names).toEqual([...Object.keys(current), 'Novo']);
    expect(next['Caçador de Bugs']).toEqual([member]);
    expect(next.Meu).toEqual([{ role: 'Y', prompt: 'z' }]);
    expect(current['Caçador de Bugs']).toHaveLength(3);
  });

  it('keeps a squad named like an object property an ordinary entry', () => {
    const result = parseSquadsFile('{"__proto__": [{"role": "A", "prompt": "b"}]}');
    if (!result.ok) throw new Error(result.message);
    const next = applyImport({}, result.squads);
    expect(Object.keys(next)).toEqual(['__proto__']);
    expect(Object.getPrototypeOf(next)).toBe(Object.prototype);
  });
});
