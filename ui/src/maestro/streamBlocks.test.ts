import { describe, expect, it } from 'vitest';

import { splitBlocks, StreamBlocks } from './streamBlocks';

describe('an answer cut into blocks', () => {
  it.each([
    ['one paragraph, still open', 'Olá mundo', [], 'Olá mundo'],
    ['two paragraphs', 'Um.\n\nDois.', ['Um.\n\n'], 'Dois.'],
    ['blank lines together close one block', 'Um.\n\n\n\nDois.\n', ['Um.\n\n'], '\n\nDois.\n'],
    ['a blank line inside a fence does not cut', '```js\na\n\nb\n```\n\nfim', ['```js\na\n\nb\n```\n\n'], 'fim'],
    ['a shorter fence does not close a longer one', '````\n```\n\nx\n````\n\ny', ['````\n```\n\nx\n````\n\n'], 'y'],
    ['a tilde fence is not closed by backticks', '~~~\n```\n\n~~~\n\nz', ['~~~\n```\n\n~~~\n\n'], 'z'],
    ['an open fence keeps the rest open', 'a\n\n```\nb\n\nc', ['a\n\n'], '```\nb\n\nc'],
    ['leading blank lines stay with the first block', '\n\nUm.\n\nDois', ['\n\nUm.\n\n'], 'Dois'],
  ])('%s', (_name, text, done, rest) => {
    const blocks = splitBlocks(text);
    expect(blocks.done).toEqual(done);
    expect(blocks.rest).toBe(rest);
  });

  it.each([1, 2, 3, 7, 64])('gives the same blocks whatever the chunk size (%i)', (size) => {
    const text = '# Título\n\nUm parágrafo\ncom duas linhas.\n\n```mermaid\ngraph TD\n\nA-->B\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nfim';
    const whole = splitBlocks(text);
    const stream = new StreamBlocks();
    for (let i = 0; i < text.length; i += size) stream.push(text.slice(i, i + size));
    expect(stream.done).toEqual(whole.done);
    expect(stream.rest).toBe(whole.rest);
    expect(stream.text).toBe(text);
    expect(stream.empty).toBe(false);
    expect(new StreamBlocks().empty).toBe(true);
  });
});
