import { describe, expect, it } from 'vitest';

import { safeStore } from '../common/storage';
import { costLimitFrom, flipMode, storeTestCommand, TEST_COMMAND_KEY, toolStatus } from './configRules';

describe('cost limit field', () => {
  it.each([
    ['2.5', 2.5],
    ['10', 10],
    ['0.5', 0.5],
    ['0', null],
    ['-1', null],
    ['', null],
    ['abc', null],
    ['1e400', null],
  ])('%j gives %j', (text, limit) => {
    expect(costLimitFrom(text)).toBe(limit);
  });
});

describe('test command', () => {
  it('is stored trimmed and removed when blank', () => {
    const data = new Map<string, string>();
    const store = safeStore({ getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) });
    storeTestCommand(store, '  npm test  ');
    expect(data.get(TEST_COMMAND_KEY)).toBe('npm test');
    storeTestCommand(store, '   ');
    expect(data.has(TEST_COMMAND_KEY)).toBe(false);
  });
});

describe('efficiency switches', () => {
  it('flip one flag and keep the other two, all three sent', () => {
    expect(flipMode({ caveman: false, ponytail: true, autoGraphify: false }, 'caveman')).toEqual({ caveman: true, ponytail: true, autoGraphify: false });
    expect(flipMode({ caveman: true, ponytail: true, autoGraphify: true }, 'autoGraphify')).toEqual({ caveman: true, ponytail: true, autoGraphify: false });
  });
});

describe('tool status', () => {
  it.each([
    [null, 'Não detectado no PATH'],
    [{ installed: false, version: '1.0' }, 'Não detectado no PATH'],
    [{ installed: true, version: null }, 'Ativo'],
    [{ installed: true, version: '2.1.0 (Claude Code)' }, 'Instalado (2.1.0 (Claude Code))'],
  ])('%j reads %j', (tool, text) => {
    expect(toolStatus(tool, 'Não detectado no PATH')).toBe(text);
  });
});
