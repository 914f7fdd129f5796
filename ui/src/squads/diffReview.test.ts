import { describe, expect, it } from 'vitest';

import { headerPath, languageOf, languagePath, rebuildSides, splitDiffFiles, tableRows } from './diffReview';

const TWO_FILES = [
  'Merge da fase 1',
  '',
  'diff --git a/src/app.ts b/src/app.ts',
  'index 1111111..2222222 100644',
  '--- a/src/app.ts',
  '+++ b/src/app.ts',
  '@@ -1,3 +1,3 @@',
  ' const a = 1;',
  '-const b = 2;',
  '+const b = 3;',
  ' export { a, b };',
  'diff --git a/README.md b/README.md',
  'new file mode 100644',
  '--- /dev/null',
  '+++ b/README.md',
  '@@ -0,0 +1,2 @@',
  '+# App',
  '+Texto',
  '\\ No newline at end of file',
].join('\n');

describe('diff review', () => {
  it('splits a diff into files, text before the first header included', () => {
    const files = splitDiffFiles(`${TWO_FILES}\n`);
    expect(files.map((f) => [f.path, f.additions, f.deletions, f.lines.length])).toEqual([
      ['Alterações', 0, 0, 1],
      ['src/app.ts', 1, 1, 9],
      ['README.md', 2, 0, 8],
    ]);
    expect(files[1]!.lines[0]).toBe('diff --git a/src/app.ts b/src/app.ts');
  });

  it.each([
    ['diff --git a/src/app.ts b/src/app.ts', 'src/app.ts'],
    ['diff --git a/dir b/file.txt b/dir b/file.txt', 'dir b/file.txt'],
    ['diff --git a/old.ts b/new.ts', 'new.ts'],
    ['diff --git "a/com espaço.ts" "b/com espaço.ts"', '"a/com espaço.ts" "b/com espaço.ts"'],
  ])('%s names %s', (line, path) => {
    expect(headerPath(line)).toBe(path);
  });

  it('has no files for a blank diff', () => {
    expect(splitDiffFiles('  \n')).toEqual([]);
  });

  it('rebuilds the texts before and after', () => {
    const file = splitDiffFiles(TWO_FILES)[1]!;
    const sides = rebuildSides(file.lines);
    expect(sides.before).toBe('const a = 1;\nconst b = 2;\nexport { a, b };');
    expect(sides.after).toBe('const a = 1;\nconst b = 3;\nexport { a, b };');
  });

  it('skips every file header of a multi-file diff and the no-newline markers', () => {
    const sides = rebuildSides(TWO_FILES.split('\n'));
    expect(sides.after).toBe(
      ['Merge da fase 1', '', 'const a = 1;', 'const b = 3;', 'export { a, b };', 'new file mode 100644', '# App', 'Texto'].join('\n'),
    );
    expect(sides.before).not.toContain('--- /dev/null');
  });

  it('counts every line as inside a hunk when there is no hunk header', () => {
    expect(rebuildSides(['-old', '+new', 'plain', ' spaced'])).toMatchObject({ before: 'old\nplain\nspaced', after: 'new\nplain\nspaced' });
  });

  it('puts a replaced run on its own side only', () => {
    expect(rebuildSides(['@@ -1 +1 @@', '-a', '-b', '+c', '\\ No newline at end of file'])).toEqual({ before: 'a\nb', after: 'c' });
  });

  it('builds the simple table: headers on both sides, deletions beside additions', () => {
    const rows = tableRows(['@@ -1,2 +1,3 @@', ' ctx', '-x', '+y', '+z', '--- a/f']);
    expect(rows.map((r) => [r.left.kind, r.left.text, r.right.kind, r.right.text])).toEqual([
      ['header', '@@ -1,2 +1,3 @@', 'header', '@@ -1,2 +1,3 @@'],
      ['context', ' ctx', 'context', ' ctx'],
      ['del', '-x', 'add', '+y'],
      ['empty', '', 'add', '+z'],
      ['header', '--- a/f', 'header', '--- a/f'],
    ]);
  });

  it.each([
    ['src/a.tsx', 'typescript'],
    ['lib/b.JS', 'javascript'],
    ['main.rs', 'rust'],
    ['ci.yml', 'yaml'],
    ['run.zsh', 'shell'],
    ['Makefile', 'plaintext'],
    ['notes.txt', 'plaintext'],
    ['.github/x.toml', 'toml'],
    ['diff.txt', 'plaintext'],
  ])('%s is shown as %s', (path, language) => {
    expect(languageOf(path)).toBe(language);
  });

  it('takes the language of the selected file, else of the first file', () => {
    const files = splitDiffFiles(TWO_FILES);
    expect(languagePath(files, null)).toBe('Alterações');
    expect(languagePath(files, 'README.md')).toBe('README.md');
    expect(languagePath([], null)).toBe('diff.txt');
  });
});
