// The project tabs of the sidebar: which one is active, what opening, selecting and closing
// a project does to the list. Pure functions over an immutable state; the caller persists
// the result and performs the back-end calls the result asks for.

export interface ProjectTab {
  id: string;
  name: string;
  /** Workspace path; empty for a tab without a project. */
  path: string;
}

export interface ProjectsState {
  projects: readonly ProjectTab[];
  activeId: string;
}

export const FIRST_PROJECT_ID = 'proj-1';
export const NEW_SESSION_NAME = 'New session';

/** The last segment of a path, either separator; empty when there is none. */
export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1]! : '';
}

export function defaultProjects(folder: string): ProjectTab[] {
  return [
    {
      id: FIRST_PROJECT_ID,
      name: folder ? lastSegment(folder) || 'tavrino' : NEW_SESSION_NAME,
      path: folder,
    },
  ];
}

/** A stored list is used only when it is a non-empty array of well-formed tabs. */
export function parseStoredProjects(stored: unknown): ProjectTab[] | null {
  if (!Array.isArray(stored) || stored.length === 0) return null;
  const tabs: ProjectTab[] = [];
  for (const item of stored) {
    if (typeof item !== 'object' || item === null) return null;
    const t = item as Record<string, unknown>;
    if (typeof t.id !== 'string' || typeof t.name !== 'string' || typeof t.path !== 'string') return null;
    tabs.push({ id: t.id, name: t.name, path: t.path });
  }
  return tabs;
}

export function initialProjects(stored: unknown, storedActiveId: string | null, folder: string): ProjectsState {
  const projects = parseStoredProjects(stored) ?? defaultProjects(folder);
  return { projects, activeId: storedActiveId ?? FIRST_PROJECT_ID };
}

/** `proj-` and the creation time; a later millisecond when that id is taken. */
export function newProjectId(projects: readonly ProjectTab[], now: number): string {
  const taken = new Set(projects.map((p) => p.id));
  let t = now;
  while (taken.has(`proj-${t}`)) t += 1;
  return `proj-${t}`;
}

/**
 * Brings the tabs in line with the open folder: the tab with that exact path becomes
 * active; else an active tab without a project takes the folder; else a new tab is added.
 * Returns the same object when nothing changes.
 */
export function applyFolder(state: ProjectsState, folder: string, now: number): ProjectsState {
  if (!folder) return state;
  const existing = state.projects.find((p) => p.path === folder);
  if (existing) return existing.id === state.activeId ? state : { ...state, activeId: existing.id };
  const name = lastSegment(folder) || 'Projeto';
  const active = state.projects.find((p) => p.id === state.activeId);
  if (active && active.path === '') {
    return {
      ...state,
      projects: state.projects.map((p) => (p.id === active.id ? { ...p, name, path: folder } : p)),
    };
  }
  const id = newProjectId(state.projects, now);
  return { projects: [...state.projects, { id, name, path: folder }], activeId: id };
}

export function addNewSession(state: ProjectsState, now: number): ProjectsState {
  const id = newProjectId(state.projects, now);
  return { projects: [...state.projects, { id, name: NEW_SESSION_NAME, path: '' }], activeId: id };
}

export interface CloseResult {
  state: ProjectsState;
  /** The closed tab's workspace, whose processes and agents must be stopped; empty for none. */
  stopFolder: string;
  /** Set when the active tab was closed: the tab that took its place. */
  nowActive: ProjectTab | null;
}

/** The last tab is never removed, only emptied of its processes. */
export function closeProject(state: ProjectsState, id: string): CloseResult {
  const closing = state.projects.find((p) => p.id === id);
  if (!closing) return { state, stopFolder: '', nowActive: null };
  if (state.projects.length <= 1) return { state, stopFolder: closing.path, nowActive: null };
  const projects = state.projects.filter((p) => p.id !== id);
  if (state.activeId !== id) return { state: { ...state, projects }, stopFolder: closing.path, nowActive: null };
  const first = projects[0]!;
  return { state: { projects, activeId: first.id }, stopFolder: closing.path, nowActive: first };
}

/** A path for display: the user's home directory as "~", "~" for no path at all. */
export function abbreviatePath(path: string): string {
  if (!path) return '~';
  const home = /^(?:\/Users\/[^/]+|\/home\/[^/]+|[A-Za-z]:\\Users\\[^\\]+)(?=$|[\\/])/.exec(path);
  return home ? `~${path.slice(home[0].length)}` : path;
}

export function filterProjects(projects: readonly ProjectTab[], query: string): ProjectTab[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...projects];
  return projects.filter((p) => p.name.toLowerCase().includes(q) || p.path.toLowerCase().includes(q));
}
