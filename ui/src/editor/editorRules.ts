// The editor's rules, apart from React and the editor component: tab labels, where a file
// chosen elsewhere is opened, the explorer's order, indentation and icons, and the tabs
// stored per folder.
import type { DirEntry } from '../bridge/records';
import type { KeyValueStore } from '../common/storage';

export const NO_FOLDER = '.';
export const OPEN_TABS_KEY = 'tavrino_editor_open_tabs';
export const ACTIVE_TAB_KEY = 'tavrino_editor_active_tab';
export const SHOW_EXPLORER_KEY = 'tavrino_editor_show_explorer';
/** Tabs are written this long after their last change. */
export const TABS_WRITE_DELAY_MS = 500;

export interface StoredTab {
  path: string;
  label: string;
}

/**
 * A tab as the view shows it. Its text lives in the editor's model (and, until the editor
 * has one, in the view's buffers); `dirty` says whether it differs from the text last read
 * or saved.
 */
export interface EditorTab extends StoredTab {
  isLoading: boolean;
  dirty: boolean;
  /** Why the file could not be read (a binary file, too large, gone); null when it was. */
  error: string | null;
}

export function newTab(path: string, label: string = tabLabel(path)): EditorTab {
  return { path, label, isLoading: true, dirty: false, error: null };
}

/** The editor's folder: the project's, or "." when none is open. */
export function editorFolder(folder: string): string {
  return folder === '' ? NO_FOLDER : folder;
}

/** The last segment of the path ("/" first, else "\"), or "arquivo" when there is none. */
export function tabLabel(path: string): string {
  const slash = path.lastIndexOf('/');
  const label = slash >= 0 ? path.slice(slash + 1) : path.slice(path.lastIndexOf('\\') + 1);
  return label === '' ? 'arquivo' : label;
}

/** The folder's last segment, trailing separators ignored ("" for a bare root). */
export function folderName(folder: string): string {
  const trimmed = folder.replace(/[/\\]+$/, '');
  return trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1);
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || path.includes(':\\');
}

/** A file chosen elsewhere (search, graph): absolute as it is, else inside the folder. */
export function resolveOpenPath(path: string, folder: string): string {
  if (isAbsolutePath(path) || folder === NO_FOLDER) return path;
  const base = folder.replace(/[/\\]+$/, '');
  return `${base}/${path}`;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/** Directories first, then by name in the user's locale. */
export function sortEntries<T extends Pick<DirEntry, 'name' | 'is_dir'>>(entries: readonly T[]): T[] {
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  });
}

/** Left padding of an explorer row, in pixels. */
export function rowIndent(depth: number, isDir: boolean): number {
  return depth * 12 + (isDir ? 8 : 22);
}

export type FileIconKind = 'code' | 'data' | 'text' | 'file';

export function fileIconKind(name: string): FileIconKind {
  const lower = name.toLowerCase();
  const ends = (...exts: string[]) => exts.some((e) => lower.endsWith(e));
  if (ends('.tsx', '.ts', '.jsx', '.js', '.rs')) return 'code';
  if (ends('.json', '.css', '.html', '.astro')) return 'data';
  if (ends('.md', '.txt')) return 'text';
  return 'file';
}

/** The tabs after opening `path`: the same list when a tab has it, else one more. */
export function withTab(tabs: readonly EditorTab[], path: string): EditorTab[] {
  if (tabs.some((t) => t.path === path)) return [...tabs];
  return [...tabs, newTab(path)];
}

/** The tabs after closing `path`, and the active path: the last remaining tab when it was active. */
export function withoutTab(tabs: readonly EditorTab[], path: string, active: string | null): { tabs: EditorTab[]; active: string | null } {
  const rest = tabs.filter((t) => t.path !== path);
  if (active !== path) return { tabs: rest, active };
  return { tabs: rest, active: rest.length > 0 ? rest[rest.length - 1]!.path : null };
}

const tabsKey = (folder: string) => `${OPEN_TABS_KEY}_${folder}`;
const activeKey = (folder: string) => `${ACTIVE_TAB_KEY}_${folder}`;

/** The folder's stored tabs, every one empty and loading; an invalid list gives none. */
export function restoreTabs(store: KeyValueStore, folder: string): { tabs: EditorTab[]; active: string | null } {
  const text = store.read(tabsKey(folder));
  let parsed: unknown = null;
  if (text !== null) {
    try {
      parsed = JSON.parse(text);
    } catch (err) {
      console.error('Falha ao restaurar abas:', err);
    }
  }
  const tabs: EditorTab[] = [];
  if (Array.isArray(parsed)) {
    for (const item of parsed) {
      if (typeof item !== 'object' || item === null) continue;
      const { path, label } = item as { path?: unknown; label?: unknown };
      if (typeof path !== 'string' || path === '' || tabs.some((t) => t.path === path)) continue;
      tabs.push(newTab(path, typeof label === 'string' && label !== '' ? label : tabLabel(path)));
    }
  }
  const stored = store.read(activeKey(folder));
  const active = stored !== null && tabs.some((t) => t.path === stored) ? stored : (tabs[0]?.path ?? null);
  return { tabs, active };
}

export function storeTabs(store: KeyValueStore, folder: string, tabs: readonly StoredTab[], active: string | null): void {
  try {
    store.write(tabsKey(folder), JSON.stringify(tabs.map((t) => ({ path: t.path, label: t.label }))));
    if (active === null) store.remove(activeKey(folder));
    else store.write(activeKey(folder), active);
  } catch (err) {
    console.error('Falha ao salvar abas:', err);
  }
}

/** The question asked before a tab with unsaved changes is closed. */
export function closeDirtyQuestion(label: string): string {
  return `O arquivo "${label}" possui alterações não salvas. Deseja fechar mesmo assim?`;
}

/** The question asked before a save would replace a version written on disk by someone else. */
export function overwriteQuestion(label: string): string {
  return `O arquivo "${label}" foi alterado no disco depois de aberto. Salvar mesmo assim e substituir a versão do disco?`;
}
