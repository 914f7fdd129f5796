import { describe, expect, it } from 'vitest';

import type { SquadRun } from '../bridge/records';
import {
  acceptedSummary,
  actionFolder,
  consumption,
  costText,
  hasNextPage,
  hasPreviousPage,
  isInside,
  pageArgs,
  prBody,
  prProblem,
  prTitle,
  pruneFolder,
  pruneMessage,
  reportFileName,
  runCountText,
  showTiles,
  statusBadge,
  tokensText,
} from './historyRules';

const run = (over: Partial<SquadRun> = {}): SquadRun => ({
  id: 'squad-run-ab12cd34',
  briefing: 'Criar a tela de login',
  squad_name: 'Web',
  branch_name: 'squad-run-ab12cd34',
  folder: '/home/ana/app',
  total_cost: 1.5,
  total_tokens: 12345,
  status: 'completed',
  created_at: '2027-01-03 10:00:00',
  ...over,
});

describe('paging', () => {
  it.each([
    [0, {}],
    [-1, {}],
    [1, { limit: 25, offset: 25 }],
    [2, { limit: 25, offset: 50 }],
    [7, { limit: 25, offset: 175 }],
  ])('page %i asks for %j', (page, args) => {
    expect(pageArgs(page)).toEqual(args);
  });

  it.each([
    [100, false, true],
    [25, false, true],
    [24, false, false],
    [0, false, false],
    [25, true, false],
  ])('a page of %i runs (loading %s) offers "Próxima": %s', (count, loading, next) => {
    expect(hasNextPage(count, loading)).toBe(next);
  });

  it.each([
    [0, false, false],
    [1, false, true],
    [3, true, false],
  ])('page %i (loading %s) offers "Anterior": %s', (page, loading, previous) => {
    expect(hasPreviousPage(page, loading)).toBe(previous);
  });
});

describe('badges and figures', () => {
  it.each([
    ['completed', 'Concluído'],
    ['failed', 'Falhou'],
    ['running', 'Executando'],
    ['rolled_back', 'Revertido'],
    ['interrupted', 'interrupted'],
    ['', 'Desconhecido'],
    [null, 'Desconhecido'],
  ])('status %j reads %j', (status, label) => {
    expect(statusBadge(status).label).toBe(label);
  });

  it.each([
    [0.5, '0.5000'],
    [1.23456, '1.2346'],
    [0, '0.0000'],
    [null, '0.0000'],
    [Number.NaN, '0.0000'],
  ])('cost %j prints %j', (cost, text) => {
    expect(costText(cost)).toBe(text);
  });

  it.each([
    [1234567, '1.234.567'],
    [0, '0'],
    [null, '0'],
  ])('tokens %j print %j', (tokens, text) => {
    expect(tokensText(tokens)).toBe(text);
  });

  it.each([
    [1, '1 execução registrada'],
    [0, '0 execuções registradas'],
    [130, '130 execuções registradas'],
  ])('%i runs: %j', (n, text) => {
    expect(runCountText(n)).toBe(text);
  });
});

describe('metrics', () => {
  const summary = {
    total_cost: 2,
    total_tokens: 10,
    total_runs: 3,
    by_squad: [{ name: 'Web', count: 3, total_cost: 2, total_tokens: 10 }],
    by_role: ['a', 'b', 'c', 'd', 'e'].map((name) => ({ name, count: 1, total_cost: 0.1, total_tokens: 1 })),
  };

  it.each([
    [summary, true],
    [{ ...summary, total_cost: '2' }, false],
    [null, false],
    [[], false],
  ])('a summary is taken only with a numeric total cost (%#)', (value, taken) => {
    expect(acceptedSummary(value) !== null).toBe(taken);
  });

  it('shows tiles from one run on and the first four roles', () => {
    expect(showTiles(summary)).toBe(true);
    expect(showTiles({ ...summary, total_runs: 0 })).toBe(false);
    expect(consumption(summary)?.roles.map((r) => r.name)).toEqual(['a', 'b', 'c', 'd']);
    expect(consumption({ ...summary, by_squad: [], by_role: [] })).toBeNull();
  });
});

describe('folders of the run actions', () => {
  it.each([
    ['/work/p', '/home/ana/app', '/work/p'],
    ['', '/home/ana/app', '/home/ana/app'],
    ['.', '/home/ana/app', '/home/ana/app'],
    ['', '', null],
    ['.', '.', null],
  ])('current %j, run %j: %j', (current, own, folder) => {
    expect(actionFolder(current, run({ folder: own }))).toBe(folder);
  });

  it.each([
    ['/p', [], '/p'],
    ['', [run({ folder: '/a' }), run({ folder: '/b' })], '/a'],
    ['', [], null],
  ])('pruning with current %j uses %j', (current, runs, folder) => {
    expect(pruneFolder(current, runs)).toBe(folder);
  });

  it.each([
    [3, 'success', '3 branch(es) concluída(s) limpa(s) com sucesso!'],
    [0, 'neutral', 'Nenhuma branch concluída pendente de limpeza.'],
  ])('%i branches pruned', (count, kind, message) => {
    expect(pruneMessage(count)).toEqual({ kind, message });
  });
});

describe('report file and pull request', () => {
  it.each([
    ['squad-run-ab12cd34', 'squad-run-ab12cd34-report.md'],
    ['squad-run-ab12cd34ef', 'squad-run-ab12cd34-report.md'],
    ['squad-run-x1', 'squad-run-x1-report.md'],
    ['legacy123456', 'squad-run-legacy12-report.md'],
  ])('%s is saved as %s', (id, name) => {
    expect(reportFileName(id)).toBe(name);
  });

  it('prefills the title and the body line by line', () => {
    const r = run();
    expect(prTitle(r)).toBe('[Web] Entrega da pipeline squad-run-ab12cd34');
    expect(prBody(r).split('\n')).toEqual([
      '## Resumo da Execução do Squad',
      '',
      '**Squad:** Web',
      '**Branch:** `squad-run-ab12cd34`',
      '**Custo:** $1.5000',
      '**Tokens:** 12.345',
      '',
      '### Briefing',
      'Criar a tela de login',
      '',
      '---',
      '*Gerado automaticamente via Tavrino.*',
    ]);
  });

  it.each([
    [null, 'PR', 'Pasta do projeto não definida'],
    ['/p', '   ', 'Informe o título do PR'],
    ['/p', 'PR', null],
  ])('folder %j and title %j: %j', (folder, title, problem) => {
    expect(prProblem(folder, title)).toBe(problem);
  });

  it.each([
    ['/p', '/p/squad-run-1-report.md', true],
    ['/p/', '/p/a.md', true],
    ['/p', '/pq/a.md', false],
    ['/p', '/tmp/a.md', false],
  ])('%s holds %s: %s', (folder, path, inside) => {
    expect(isInside(folder, path)).toBe(inside);
  });
});
