import { describe, expect, it } from 'vitest';

import {
  cleanModel,
  composeMemberPrompt,
  failureReasonText,
  nextTokenMilestone,
  phaseSummary,
  summarizeLog,
} from './memberText';

describe('member prompt', () => {
  it('puts the prompt, the scope directive, the previous phase and the briefing in that order', () => {
    expect(composeMemberPrompt('Implemente as rotas.', 'Dev Backend', '--- Arquiteto ---\nPapel: Arquiteto\nfeito', 'Um app de notas')).toBe(
      [
        'Implemente as rotas.',
        '',
        '[DIRETRIZ DE ESCOPO DO AGENTE]',
        'Você está atuando exclusivamente como "Dev Backend".',
        'Concentre-se APENAS nas entregas e responsabilidades específicas da sua fase. Não implemente partes do projeto atribuídas a outros papéis ou outras fases da squad. Mantenha as alterações estritamente no escopo da sua especialidade.',
        '',
        '[Resultado Etapa Anterior:',
        '--- Arquiteto ---',
        'Papel: Arquiteto',
        'feito',
        'Construa sobre esta entrega.]',
        '',
        '[Objetivo Geral do Projeto:',
        'Um app de notas]',
      ].join('\n'),
    );
  });

  it('leaves the previous-phase block out in the first phase', () => {
    expect(composeMemberPrompt('P', 'R', '', 'B')).toBe(
      'P\n\n[DIRETRIZ DE ESCOPO DO AGENTE]\nVocê está atuando exclusivamente como "R".\n' +
        'Concentre-se APENAS nas entregas e responsabilidades específicas da sua fase. Não implemente partes do projeto atribuídas a outros papéis ou outras fases da squad. Mantenha as alterações estritamente no escopo da sua especialidade.' +
        '\n\n[Objetivo Geral do Projeto:\nB]',
    );
  });
});

describe('model cleaning', () => {
  it.each([
    ['', 'default'],
    ['default', 'default'],
    ['claude-sonnet-4-5', 'claude-sonnet-4-5'],
    ['anthropic/claude-3.5:beta', 'anthropic/claude-3.5:beta'],
    ['opus; rm -rf /', 'opusrm-rf/'],
    ['  sonnet\n', 'sonnet'],
    ['modelo$(whoami)', 'modelowhoami'],
    ['çãõ', 'default'],
  ])('%j becomes %j', (model, cleaned) => {
    expect(cleanModel(model)).toBe(cleaned);
  });
});

describe('log summary', () => {
  it('lists the files written or edited and the completion lines, the last ten of them', () => {
    const writes = Array.from({ length: 12 }, (_, i) => `  ● Write src/file${i}.ts`);
    const log = [
      '\u001b[1m● Read package.json\u001b[0m',
      ...writes,
      '\u001b[36m● Edit src/app.ts\u001b[0m\r',
      '$ npm test',
      '✔ Testes passaram',
      'Tarefa Finalizado com sucesso em 3s',
    ].join('\n');
    expect(summarizeLog('Dev', log)).toBe(
      [
        'Papel: Dev',
        'Arquivos e ações principais:',
        ...[5, 6, 7, 8, 9, 10, 11].map((i) => `- Write src/file${i}.ts`),
        '- Edit src/app.ts',
        '- ✔ Testes passaram',
        '- Tarefa Finalizado com sucesso em 3s',
      ].join('\n'),
    );
  });

  it('falls back to the last eight output lines, without commands and empty results', () => {
    const lines = ['início', ...Array.from({ length: 9 }, (_, i) => `linha ${i}`)];
    const log = [...lines.slice(0, 4), '$ ls -la', '   ', 'Bash completed with no output', ...lines.slice(4)].join('\r\n');
    expect(summarizeLog('QA', log)).toBe(['Papel: QA', ...lines.slice(-8)].join('\n'));
  });

  it('gives the heading alone for an empty log', () => {
    expect(summarizeLog('QA', '')).toBe('Papel: QA\n');
  });

  it('joins the summaries of a phase, skipping empty ones', () => {
    expect(
      phaseSummary([
        { role: 'A', summary: 'Papel: A\nx' },
        { role: 'B', summary: '' },
        { role: 'C', summary: 'Papel: C\ny' },
      ]),
    ).toBe('--- A ---\nPapel: A\nx\n\n--- C ---\nPapel: C\ny');
    expect(phaseSummary([{ role: 'A', summary: '' }])).toBe('');
  });
});

describe('member messages', () => {
  it.each([
    ['timeout', 'Tempo limite excedido'],
    ['git_conflict', 'Conflito de merge git'],
    ['quality_gate', 'Falha no Quality Gate de testes'],
    ['cancelled', 'Cancelado'],
    ['crash', 'Processo finalizado de forma anormal'],
    ['something_else', 'Erro de execução'],
    ['toString', 'Erro de execução'],
    [undefined, 'Erro de execução'],
  ])('reason %s reads %j', (reason, text) => {
    expect(failureReasonText(reason)).toBe(text);
  });

  it.each<[number, number, number | null]>([
    [999_999, 0, null],
    [1_000_000, 0, 1_000_000],
    [1_200_000, 0, 1_000_000],
    [1_900_000, 1_000_000, null],
    [2_500_000, 1_000_000, 2_000_000],
    [5_100_000, 2_000_000, 5_000_000],
  ])('%d tokens after a warning at %d warn at %s', (tokens, last, next) => {
    expect(nextTokenMilestone(tokens, last)).toBe(next);
  });
});
