import { describe, expect, it } from 'vitest';

import { mergeConflictMessage, splitMergeConflict } from './mergeConflict';

describe('merge-conflict payload', () => {
  it.each([
    ['task-1a2b3c4d:src/a.ts, src/b.ts', 'task-1a2b3c4d', 'src/a.ts, src/b.ts'],
    ['task-1:C:\\x.txt', 'task-1', 'C:\\x.txt'],
    ['no colon at all', 'no colon at all', 'verifique o log'],
    [':a.txt', 'squad', 'a.txt'],
    ['branch:', 'branch', 'verifique o log'],
    ['', 'squad', 'verifique o log'],
    [null, 'squad', 'verifique o log'],
  ])('%j splits into branch %j and files %j', (payload, branch, files) => {
    expect(splitMergeConflict(payload)).toEqual({ branch, files });
  });

  it('becomes a two-line message', () => {
    expect(mergeConflictMessage('task-9:x.ts')).toBe('Conflito de Git Merge na branch task-9!\nArquivos: x.ts');
  });
});
