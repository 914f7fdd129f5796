import { describe, expect, it } from 'vitest';

import { filterActivities, parseActivities, partitionActivities, type ActivityItem } from './activity';

// Items without their offsets, which only the view's keys use.
function parsed(text: string): Array<Omit<ActivityItem, 'start'>> {
  return parseActivities(text).map(({ start: _start, ...rest }) => rest);
}

describe('each kind of line, in the order lines are tried', () => {
  const cases: Array<[string, string, Array<Omit<ActivityItem, 'start'>>]> = [
    ['a Bash call is titled by its description', '● Bash # Roda os testes', [
      { id: 'act-0', type: 'bash', title: 'Roda os testes', status: 'running' },
    ]],
    ['a Bash call without description', '● Bash $ ls -la', [
      { id: 'act-0', type: 'bash', title: 'Comando Bash', status: 'running' },
    ]],
    ['a Bash call with an empty description', '● Bash #   ', [
      { id: 'act-0', type: 'bash', title: 'Comando Bash', status: 'running' },
    ]],
    ['Write', '● Write src/app.ts', [
      { id: 'act-0', type: 'write', title: 'Escrever src/app.ts', detail: 'src/app.ts', status: 'running' },
    ]],
    ['Edit', '● Edit  src/lib/parser.cpp ', [
      { id: 'act-0', type: 'edit', title: 'Editar src/lib/parser.cpp', detail: 'src/lib/parser.cpp', status: 'running' },
    ]],
    ['Read', '● Read package.json', [
      { id: 'act-0', type: 'read', title: 'Ler package.json', detail: 'package.json', status: 'running' },
    ]],
    ['Grep', '● Grep TODO', [
      { id: 'act-0', type: 'search', title: 'Buscar: TODO', detail: 'TODO', status: 'running' },
    ]],
    ['Glob', '● Glob **/*.ts', [
      { id: 'act-0', type: 'search', title: 'Buscar: **/*.ts', detail: '**/*.ts', status: 'running' },
    ]],
    ['a result without detail becomes the detail', '● Bash # t\n  ⎿  42 passed', [
      { id: 'act-0', type: 'bash', title: 't', status: 'done', detail: '42 passed' },
    ]],
    ['a result does not replace a detail', '● Write a.txt\n  ⎿  written', [
      { id: 'act-0', type: 'write', title: 'Escrever a.txt', detail: 'a.txt', status: 'done' },
    ]],
    ['"Concluído" is no detail', '● Bash # t\n  ⎿  Concluído', [
      { id: 'act-0', type: 'bash', title: 't', status: 'done' },
    ]],
    ['"✔ Concluído" ends the current item with no detail', '● Bash # t\n  ✔ Concluído', [
      { id: 'act-0', type: 'bash', title: 't', status: 'done' },
    ]],
    ['an error result is appended to the detail', '● Read a.ts\n  ⎿  Erro: File does not exist.', [
      { id: 'act-0', type: 'read', title: 'Ler a.ts', detail: 'a.ts\nErro: File does not exist.', status: 'error' },
    ]],
    ['an error result of an item without detail', '● Bash # t\n⎿ Erro: exit 1', [
      { id: 'act-0', type: 'bash', title: 't', detail: 'Erro: exit 1', status: 'error' },
    ]],
    ['a result with no current item is dropped', '⎿  orphan', []],
    ['the command of a Bash call', '● Bash # Testes\n  $ npm test\n  $ npm run lint', [
      { id: 'act-0', type: 'bash', title: 'Testes', detail: 'npm test\nnpm run lint', status: 'running' },
    ]],
    ['"$ " outside a Bash call is prose', '● Write a\n$ echo hi', [
      { id: 'act-0', type: 'write', title: 'Escrever a', detail: 'a', status: 'running' },
      { id: 'text-1', type: 'text', title: '$ echo hi' },
    ]],
    ['"$ " with no current item is prose', '$ echo hi', [{ id: 'text-0', type: 'text', title: '$ echo hi' }]],
    ['a check mark is success', '✔ Finalizado com sucesso.', [
      { id: 'act-0', type: 'success', title: 'Tarefa concluída com sucesso', status: 'done' },
    ]],
    ['"Finalizado com sucesso" anywhere is success', 'Build: Finalizado com sucesso', [
      { id: 'act-0', type: 'success', title: 'Tarefa concluída com sucesso', status: 'done' },
    ]],
    ['success ends the current item', '● Bash # t\n✔ Tarefa concluída com sucesso.\n  ⎿  late', [
      { id: 'act-0', type: 'bash', title: 't', status: 'running' },
      { id: 'act-1', type: 'success', title: 'Tarefa concluída com sucesso', status: 'done' },
    ]],
    ['a cross is failure', '✖ Tarefa encerrada com falha.', [
      { id: 'act-0', type: 'error', title: 'Tarefa falhou', detail: '✖ Tarefa encerrada com falha.', status: 'error' },
    ]],
    ['"Tarefa encerrada com falha" anywhere is failure', 'x Tarefa encerrada com falha', [
      { id: 'act-0', type: 'error', title: 'Tarefa falhou', detail: 'x Tarefa encerrada com falha', status: 'error' },
    ]],
    ['a cancelled task', '[TASK CANCELLED] pelo usuário', [
      { id: 'act-0', type: 'error', title: 'Tarefa cancelada', detail: '[TASK CANCELLED] pelo usuário', status: 'error' },
    ]],
    ['failure ends the current item', '● Read a\n✖ falhou\n⎿ late', [
      { id: 'act-0', type: 'read', title: 'Ler a', detail: 'a', status: 'running' },
      { id: 'act-1', type: 'error', title: 'Tarefa falhou', detail: '✖ falhou', status: 'error' },
    ]],
    ['an operation of the system', '[TAVRINO AUTO-HEAL] Tentativa 1 falhou. Tentando novamente...', [
      { id: 'act-0', type: 'tavrino', title: '[TAVRINO AUTO-HEAL] Tentativa 1 falhou. Tentando novamente...', status: 'done' },
    ]],
    ['an operation with ERROR failed', '[TAVRINO ERROR] worktree', [
      { id: 'act-0', type: 'tavrino', title: '[TAVRINO ERROR] worktree', status: 'error' },
    ]],
    ['a git conflict failed', '[GIT MERGE CONFLICT] Merge de task-1 em main falhou.', [
      { id: 'act-0', type: 'tavrino', title: '[GIT MERGE CONFLICT] Merge de task-1 em main falhou.', status: 'error' },
    ]],
    ['an operation with "Falha" failed', '[GIT] Falha ao commitar', [
      { id: 'act-0', type: 'tavrino', title: '[GIT] Falha ao commitar', status: 'error' },
    ]],
    ['an operation keeps the current item', '● Bash # t\n[TAVRINO QUALITY GATE] Running\n  ⎿  ok', [
      { id: 'act-0', type: 'bash', title: 't', status: 'done', detail: 'ok' },
      { id: 'act-1', type: 'tavrino', title: '[TAVRINO QUALITY GATE] Running', status: 'done' },
    ]],
    ['a wait line', '⏳ [Executando...]', [{ id: 'act-0', type: 'info', title: '⏳ [Executando...]', status: 'done' }]],
    ['anything else is prose', 'Vou ler o arquivo.', [{ id: 'text-0', type: 'text', title: 'Vou ler o arquivo.' }]],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(parsed(text)).toEqual(expected);
  });
});

describe('prose between the classified lines', () => {
  const cases: Array<[string, string, Array<Omit<ActivityItem, 'start'>>]> = [
    ['consecutive lines make one item, inner indentation kept', '  Primeiro\n    segundo\n', [
      { id: 'text-0', type: 'text', title: 'Primeiro\n    segundo' },
    ]],
    ['blank lines are skipped', 'a\n\n   \nb', [{ id: 'text-0', type: 'text', title: 'a\nb' }]],
    ['escape sequences and carriage returns go', '\x1b[1;32mOlá\x1b[0m\r\n\x1b[38;5;214mmundo\r', [
      { id: 'text-0', type: 'text', title: 'Olá\nmundo' },
    ]],
    ['a classified line closes the prose; numbering counts every item', 'antes\n● Read a\ndepois\n⏳ x\nfim', [
      { id: 'text-0', type: 'text', title: 'antes' },
      { id: 'act-1', type: 'read', title: 'Ler a', detail: 'a', status: 'running' },
      { id: 'text-2', type: 'text', title: 'depois' },
      { id: 'act-3', type: 'info', title: '⏳ x', status: 'done' },
      { id: 'text-4', type: 'text', title: 'fim' },
    ]],
    ['a marker is matched on the trimmed line', '   ● Bash # x', [
      { id: 'act-0', type: 'bash', title: 'x', status: 'running' },
    ]],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(parsed(text)).toEqual(expected);
  });

  it('reads the renderer output of a whole task', () => {
    const rendered =
      '\x1b[90m⏳ [Executando...]\x1b[0m\r\n' +
      '\r\n\x1b[38;5;214m● \x1b[1;37mBash\x1b[0m \x1b[90m# Instala\x1b[0m\r\n  \x1b[33m$ npm install\x1b[0m\r\n' +
      '  \x1b[90m⎿  Concluído (12 linhas)\x1b[0m\r\n' +
      'Pronto, agora os testes.\r\n' +
      '\r\n\x1b[1;32m✔ Finalizado com sucesso.\x1b[0m\r\n';
    expect(parsed(rendered)).toEqual([
      { id: 'act-0', type: 'info', title: '⏳ [Executando...]', status: 'done' },
      { id: 'act-1', type: 'bash', title: 'Instala', detail: 'npm install', status: 'done' },
      { id: 'text-2', type: 'text', title: 'Pronto, agora os testes.' },
      { id: 'act-3', type: 'success', title: 'Tarefa concluída com sucesso', status: 'done' },
    ]);
  });

  it('gives each item the offset of its first line', () => {
    const text = 'um\ndois\n● Read a\n';
    const items = parseActivities(text);
    expect(items.map((i) => i.start)).toEqual([0, text.indexOf('●')]);
  });
});

describe('operations and filtering', () => {
  const items = parseActivities(
    '[TAVRINO AUTO-HEAL] x\n● Write src/App.tsx\n[GIT MERGE CONFLICT] y\nnpm ERR! build\n● Bash # Build',
  );

  it('keeps the system operations apart, in order', () => {
    const { operations, activities } = partitionActivities(items);
    expect(operations.map((i) => i.title)).toEqual(['[TAVRINO AUTO-HEAL] x', '[GIT MERGE CONFLICT] y']);
    expect(activities.map((i) => i.type)).toEqual(['write', 'text', 'bash']);
  });

  it.each([
    ['', 5],
    ['app.tsx', 1], // in the detail and the title, any letter case
    ['BUILD', 2], // the prose and the Bash title
    ['nothing like it', 0],
  ])('filter %j keeps %i items', (filter, count) => {
    expect(filterActivities(items, filter)).toHaveLength(count);
  });
});
