// The diff a reviewer approves between phases, taken apart: files with their counts, the
// texts before and after for the side-by-side view, and the rows of the simple table.

export interface DiffFile {
  path: string;
  additions: number;
  deletions: number;
  /** The file's diff lines, its header included. */
  lines: string[];
}

export const PREAMBLE_FILE = 'Alterações';
const FILE_HEADER = 'diff --git ';

export function diffLines(diff: string): string[] {
  if (diff.trim() === '') return [];
  return diff.replace(/\r\n/g, '\n').replace(/\n$/, '').split('\n');
}

/** The path a "diff --git a/X b/Y" header names: Y, or the rest of the line when it has another form. */
export function headerPath(line: string): string {
  const rest = line.slice(FILE_HEADER.length);
  if (!rest.startsWith('a/')) return rest;
  // A path may itself contain " b/"; the split where both sides agree is the right one.
  let fallback: string | null = null;
  for (let at = rest.indexOf(' b/'); at >= 0; at = rest.indexOf(' b/', at + 1)) {
    const before = rest.slice(2, at);
    const after = rest.slice(at + 3);
    if (before === after) return after;
    fallback ??= after;
  }
  return fallback ?? rest;
}

export function splitDiffFiles(diff: string): DiffFile[] {
  const files: DiffFile[] = [];
  const preamble: string[] = [];
  let file: DiffFile | null = null;
  for (const line of diffLines(diff)) {
    if (line.startsWith(FILE_HEADER)) {
      file = { path: headerPath(line), additions: 0, deletions: 0, lines: [line] };
      files.push(file);
      continue;
    }
    if (!file) {
      if (line.trim() !== '') preamble.push(line);
      continue;
    }
    file.lines.push(line);
    if (line.startsWith('+') && !line.startsWith('+++')) file.additions++;
    else if (line.startsWith('-') && !line.startsWith('---')) file.deletions++;
  }
  if (preamble.length > 0) {
    const additions = preamble.filter((l) => l.startsWith('+') && !l.startsWith('+++')).length;
    const deletions = preamble.filter((l) => l.startsWith('-') && !l.startsWith('---')).length;
    files.unshift({ path: PREAMBLE_FILE, additions, deletions, lines: preamble });
  }
  return files;
}

export type UnifiedKind = 'add' | 'del' | 'hunk' | 'meta' | 'context';

export function unifiedKind(line: string): UnifiedKind {
  if (line.startsWith('diff --git') || line.startsWith('index ')) return 'meta';
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+')) return 'add';
  if (line.startsWith('-')) return 'del';
  return 'context';
}

export interface SideBySide {
  before: string;
  after: string;
}

/**
 * The texts before and after the change, rebuilt from diff lines for the diff editor. Each
 * file's header is left out until its first hunk; without any hunk header every line
 * counts as inside one.
 */
export function rebuildSides(lines: readonly string[]): SideBySide {
  const anyHunk = lines.some((l) => l.startsWith('@@'));
  let inHunk = !anyHunk;
  const before: string[] = [];
  const after: string[] = [];
  for (const line of lines) {
    // With several files shown at once, every file's header starts outside a hunk again.
    if (anyHunk && line.startsWith(FILE_HEADER)) inHunk = false;
    if (!inHunk) {
      if (line.startsWith('@@')) {
        inHunk = true;
        continue;
      }
      if (line.startsWith('diff ') || line.startsWith('index ') || line.startsWith('---') || line.startsWith('+++')) continue;
    }
    if (line.startsWith('@@') || line.startsWith('\\')) continue;
    if (line.startsWith('-')) before.push(line.slice(1));
    else if (line.startsWith('+')) after.push(line.slice(1));
    else {
      const text = line.startsWith(' ') ? line.slice(1) : line;
      before.push(text);
      after.push(text);
    }
  }
  return { before: before.join('\n'), after: after.join('\n') };
}

const LANGUAGES: Record<string, string> = {
  ts: 'typescript',
  tsx: 'typescript',
  js: 'javascript',
  jsx: 'javascript',
  rs: 'rust',
  json: 'json',
  css: 'css',
  html: 'html',
  md: 'markdown',
  py: 'python',
  sh: 'shell',
  bash: 'shell',
  zsh: 'shell',
  toml: 'toml',
  yaml: 'yaml',
  yml: 'yaml',
  sql: 'sql',
};

export function languageOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return 'plaintext';
  const ext = name.slice(dot + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(LANGUAGES, ext) ? LANGUAGES[ext]! : 'plaintext';
}

/** The path whose language the side-by-side view uses. */
export function languagePath(files: readonly DiffFile[], selected: string | null): string {
  if (selected !== null) return selected;
  return files[0]?.path ?? 'diff.txt';
}

export type TableCell = { kind: 'header' | 'context' | 'del' | 'add' | 'empty'; text: string };
export interface TableRow {
  left: TableCell;
  right: TableCell;
}

function isHeaderLine(line: string): boolean {
  return (
    line.startsWith('@@') ||
    line.startsWith('diff ') ||
    line.startsWith('index ') ||
    line.startsWith('---') ||
    line.startsWith('+++')
  );
}

/** The simple table: deletions beside the additions that replace them, the rest on both sides. */
export function tableRows(lines: readonly string[]): TableRow[] {
  const rows: TableRow[] = [];
  let dels: string[] = [];
  let adds: string[] = [];
  const flush = () => {
    const n = Math.max(dels.length, adds.length);
    for (let i = 0; i < n; i++) {
      const d = dels[i];
      const a = adds[i];
      rows.push({
        left: d === undefined ? { kind: 'empty', text: '' } : { kind: 'del', text: d },
        right: a === undefined ? { kind: 'empty', text: '' } : { kind: 'add', text: a },
      });
    }
    dels = [];
    adds = [];
  };
  for (const line of lines) {
    if (isHeaderLine(line)) {
      flush();
      rows.push({ left: { kind: 'header', text: line }, right: { kind: 'header', text: line } });
    } else if (line.startsWith('-')) {
      dels.push(line);
    } else if (line.startsWith('+')) {
      adds.push(line);
    } else {
      flush();
      rows.push({ left: { kind: 'context', text: line }, right: { kind: 'context', text: line } });
    }
  }
  flush();
  return rows;
}
