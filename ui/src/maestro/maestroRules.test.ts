import { describe, expect, it } from 'vitest';

import {
  appendChosen,
  appendDropped,
  arenaPrompt,
  budgetExceeded,
  cleanModel,
  composePrompt,
  contextBlock,
  contextFileCount,
  contextSummary,
  folderArg,
  searchFolder,
  searchQuery,
  treeIsDirty,
} from './maestroRules';

describe('the context block', () => {
  it.each([
    ['no results', [], ''],
    ['one result', [{ path: 'src/a.ts', snippet: 'const <b>a</b> = 1' }], '--- src/a.ts ---\nconst <b>a</b> = 1'],
    [
      'two results, a blank line apart',
      [
        { path: 'a.md', snippet: 'um' },
        { path: 'b c.md', snippet: 'dois\ntrês' },
      ],
      '--- a.md ---\num\n\n--- b c.md ---\ndois\ntrês',
    ],
  ])('%s', (_name, results, expected) => {
    expect(contextBlock(results)).toBe(expected);
  });

  it.each([
    ['a block of one file', '--- a.md ---\num', 1, 'RAG Context: 1 file'],
    ['three files', '--- a ---\nx\n\n--- b ---\ny\n\n--- c/d.ts ---\nz', 3, 'RAG Context: 3 files'],
    ['no heading counts as one', 'texto solto', 1, 'RAG Context: 1 file'],
    ['a dash line that is no heading', '---\n--- a ---\n-- b --', 1, 'RAG Context: 1 file'],
    ['headings with CRLF', '--- a ---\r\nx\r\n\r\n--- b ---\r\ny', 2, 'RAG Context: 2 files'],
  ])('counts %s', (_name, context, count, summary) => {
    expect(contextFileCount(context)).toBe(count);
    expect(contextSummary(context)).toBe(summary);
  });

  it('counts the headings of a block it built', () => {
    const block = contextBlock([
      { path: 'x.ts', snippet: 's' },
      { path: 'y.ts', snippet: 't' },
    ]);
    expect(contextSummary(block)).toBe('RAG Context: 2 files');
  });
});

describe('the prompt', () => {
  it.each([
    ['the text alone', 'olá', '', [], 'olá'],
    ['with context', 'olá', '--- a ---\nx', [], 'olá\nContexto injetado:\n--- a ---\nx'],
    ['with pinned files', 'olá', '', ['src/a.ts', 'b.md'], 'olá\n[ARQUIVOS FIXADOS NO CONTEXTO]:\nsrc/a.ts\nb.md'],
    [
      'context before the pinned files',
      'olá',
      'ctx',
      ['p'],
      'olá\nContexto injetado:\nctx\n[ARQUIVOS FIXADOS NO CONTEXTO]:\np',
    ],
  ])('%s', (_name, text, context, pinned, expected) => {
    expect(composePrompt(text, context, pinned)).toBe(expected);
  });

  it.each([
    ['five words at most', 'como funciona o login do app hoje', 'como funciona o login do'],
    ['white space of any kind', '  a\tb\n c  ', 'a b c'],
    ['blank', '   ', ''],
  ])('the search query: %s', (_name, text, expected) => {
    expect(searchQuery(text)).toBe(expected);
  });

  it('the critic round puts the answer after a blank line', () => {
    expect(arenaPrompt('A resposta.')).toBe(
      'Analise a resposta anterior criticamente e aponte falhas. Seja direto e como um advogado do diabo.\n\nA resposta.',
    );
  });

  it.each([
    ['', '.', undefined],
    ['.', '.', undefined],
    ['/home/u/proj', '/home/u/proj', '/home/u/proj'],
  ])('the folder %j is sent as %j and searched as %j', (folder, sent, searched) => {
    expect(folderArg(folder)).toBe(sent);
    expect(searchFolder(folder)).toBe(searched);
  });
});

describe('model cleaning', () => {
  it.each([
    ['', 'default'],
    ['default', 'default'],
    ['claude-sonnet-4.5', 'claude-sonnet-4.5'],
    ['anthropic/claude:latest', 'anthropic/claude:latest'],
    ['opus; rm -rf /', 'opusrm-rf/'],
    ['modelo_é bom', 'modelobom'],
    ['$(whoami)', 'whoami'],
    ['Default', 'Default'],
  ])('%j becomes %j', (model, expected) => {
    expect(cleanModel(model)).toBe(expected);
  });
});

describe('dropped and chosen paths', () => {
  it.each([
    ['a path without spaces', '', ['/tmp/a.txt'], '/tmp/a.txt'],
    ['a path with a space is quoted', '', ['/tmp/meu arquivo.txt'], '"/tmp/meu arquivo.txt"'],
    ['a tab counts as white space', '', ['/tmp/a\tb'], '"/tmp/a\tb"'],
    ['several, joined by spaces', '', ['/a', '/b c', '/d'], '/a "/b c" /d'],
    ['after the input, a space between', 'veja', ['/a'], 'veja /a'],
    ['nothing dropped leaves the input', 'veja', [], 'veja'],
    ['a bare file name', '', ['nota final.md'], '"nota final.md"'],
  ])('dropping %s', (_name, input, paths, expected) => {
    expect(appendDropped(input, paths)).toBe(expected);
  });

  it.each([
    ['a path with a space stays unquoted', '', ['/tmp/meu arquivo.txt'], '/tmp/meu arquivo.txt'],
    ['several, after the input', 'leia', ['/a', '/b'], 'leia /a /b'],
  ])('choosing %s', (_name, input, paths, expected) => {
    expect(appendChosen(input, paths)).toBe(expected);
  });
});

describe('the budget rule', () => {
  it.each([
    ['exactly at the limit', 5.0, 5, true, false],
    ['a cent over the limit', 5.01, 5, true, true],
    ['under the limit', 4.99, 5, true, false],
    ['over the limit while it is off', 5.01, 5, false, false],
    ['over a limit of 0', 0.01, 0, true, true],
    ['nothing spent, limit 0', 0, 0, true, false],
  ])('%s', (_name, total, limit, enabled, blocked) => {
    expect(budgetExceeded(total, limit, enabled)).toBe(blocked);
  });
});

describe('a dirty working tree', () => {
  it.each([
    ['an empty list', [], false],
    ['a list of changes', [' M a.txt'], true],
    ['a blank text', '  \n', false],
    ['a text', 'M a.txt', true],
    ['nothing', null, false],
  ])('%s', (_name, status, dirty) => {
    expect(treeIsDirty(status)).toBe(dirty);
  });
});
