import { describe, expect, it } from 'vitest';

import { plainTerminalText, stripEscapes } from './terminalText';

describe('terminal output as plain text', () => {
  it.each([
    ['colours', '\x1b[32m✔ Tarefa concluída com sucesso.\x1b[0m', '✔ Tarefa concluída com sucesso.'],
    ['private and 256-colour sequences', '\x1b[?25l\x1b[38;5;208mlaranja\x1b[39m\x1b[?25h', 'laranja'],
    ['a title ended by BEL', '\x1b]0;claude\x07pronto', 'pronto'],
    ['a link ended by ESC \\', '\x1b]8;;https://x.dev\x1b\\link\x1b]8;;\x1b\\', 'link'],
    ['a character-set choice', '\x1b(Bcaixa', 'caixa'],
    ['CR LF line ends', 'um\r\ndois\r\n', 'um\ndois\n'],
    ['a progress line redrawn in place', 'baixando 10%\rbaixando 50%\rbaixando 100%\nfeito', 'baixando 100%\nfeito'],
    ['a trailing carriage return', 'linha\r', 'linha'],
    ['other control characters', 'a\x07b\x08c\x00d\tcom tab', 'abcd\tcom tab'],
    ['plain text', 'nada a fazer\n', 'nada a fazer\n'],
  ])('removes %s', (_what, input, expected) => {
    const plain = plainTerminalText(input);
    expect(plain).toBe(expected);
    expect(plain).not.toMatch(/[\x00-\x08\x0b-\x1f\x7f]/);
  });

  it('leaves carriage returns and text alone when only escapes are stripped', () => {
    expect(stripEscapes('\x1b[1mnegrito\x1b[0m\r\n')).toBe('negrito\r\n');
  });
});
