import { describe, expect, it } from 'vitest';

import { agentCountLabel, guideEntries, squadDescription, squadIcon } from './guideInfo';
import { builtinSquadsMap } from './storedSquads';

describe('squad guide', () => {
  const squads = { ...builtinSquadsMap(), 'Meu Squad': [{ role: 'Redator', prompt: 'Escreva o changelog.' }] };

  it.each([
    ['', 13],
    ['caçador', 1],
    ['CAÇADOR', 1],
    ['stripe', 1],
    ['red team', 1],
    ['redator', 1],
    ['changelog', 1],
    ['multi-agente', 2],
    ['  Frontend ', 7],
    ['nada disso existe', 0],
  ])('the query %j finds %d squads', (query, count) => {
    expect(guideEntries(squads, query)).toHaveLength(count);
  });

  it('describes built-ins by their own text and the others generically', () => {
    expect(squadDescription('Caçador de Bugs')).toMatch(/^Diagnóstico e correção cirúrgica/);
    expect(squadDescription('Desenvolvedor Fullstack')).toBe('Squad personalizado de automação multi-agente.');
    expect(squadDescription('Meu Squad')).toBe('Squad personalizado de automação multi-agente.');
    const builtinIcons = Object.keys(builtinSquadsMap()).map(squadIcon);
    expect(new Set(builtinIcons).size).toBe(12);
    expect(builtinIcons).not.toContain('bot');
    expect(squadIcon('Meu Squad')).toBe('bot');
  });

  it('counts agents in the singular and the plural', () => {
    expect(agentCountLabel(1)).toBe('1 agente');
    expect(agentCountLabel(3)).toBe('3 agentes');
  });
});
