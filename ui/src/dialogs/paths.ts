// Path text helpers for the in-page chooser. Paths come from the back end as the operating
// system writes them: "/home/ana/src" on Linux and macOS, "C:\\Users\\ana" on Windows.
import type { DirEntry } from '../bridge/records';

function separatorOf(path: string): '/' | '\\' {
  return path.includes('\\') && !path.includes('/') ? '\\' : '/';
}

/** The top of a path: "/" or a drive such as "C:\\". Null for a relative path. */
function rootOf(path: string): string | null {
  if (path.startsWith('/')) return '/';
  const drive = /^[A-Za-z]:[\\/]/.exec(path);
  return drive ? drive[0] : null;
}

/** The path without trailing separators (the top of the tree keeps its own). */
export function withoutTrailingSeparator(path: string): string {
  const root = rootOf(path);
  let end = path.length;
  while (end > (root?.length ?? 1) && (path[end - 1] === '/' || path[end - 1] === '\\')) end--;
  return path.slice(0, end);
}

/** The folder that holds `path`, or null at the top of the tree or for "~". */
export function parentOf(path: string): string | null {
  const clean = withoutTrailingSeparator(path.trim());
  const root = rootOf(clean);
  if (root !== null && clean.length <= root.length) return null;
  const cut = Math.max(clean.lastIndexOf('/'), clean.lastIndexOf('\\'));
  if (cut < 0) return null;
  if (root !== null && cut < root.length) return root;
  return clean.slice(0, cut);
}

/** The folder a listing came from, read off its entries' full paths. */
export function listedFolder(entries: readonly DirEntry[]): string | null {
  const first = entries[0];
  return first ? parentOf(first.path) : null;
}

/** The last segment of a path, for labels. */
export function baseName(path: string): string {
  const clean = withoutTrailingSeparator(path);
  const cut = Math.max(clean.lastIndexOf('/'), clean.lastIndexOf('\\'));
  return cut < 0 || clean.length === 1 ? clean : clean.slice(cut + 1);
}

export function joinPath(folder: string, name: string): string {
  const sep = separatorOf(folder);
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + sep + name;
}

const collator = new Intl.Collator('pt-BR', { numeric: true, sensitivity: 'base' });

/**
 * What the chooser lists: folders first, then (when files are wanted) files, each in
 * natural order; names starting with a dot only when asked for.
 */
export function visibleEntries(
  entries: readonly DirEntry[],
  options: { files: boolean; hidden: boolean },
): DirEntry[] {
  return entries
    .filter((e) => (options.files || e.is_dir) && (options.hidden || !e.name.startsWith('.')))
    .sort((a, b) => Number(b.is_dir) - Number(a.is_dir) || collator.compare(a.name, b.name));
}
