import { describe, expect, it } from 'vitest';

import {
  abbreviatePath,
  addNewSession,
  applyFolder,
  closeProject,
  defaultProjects,
  filterProjects,
  initialProjects,
  lastSegment,
  parseStoredProjects,
  type ProjectsState,
} from './projects';

const T = 1_700_000_000_000;

describe('the default project list', () => {
  it.each([
    ['/home/ana/shop', 'shop'],
    ['/home/ana/shop/', 'shop'],
    ['C:\\dev\\site', 'site'],
    ['/', 'tavrino'],
    ['', 'New session'],
  ])('for folder %j names the first tab %j', (folder, name) => {
    expect(defaultProjects(folder)).toEqual([{ id: 'proj-1', name, path: folder }]);
  });

  it.each([
    ['a valid list', [{ id: 'proj-1', name: 'a', path: '/a' }], true],
    ['an empty list', [], false],
    ['an object', { id: 'proj-1' }, false],
    ['an item without a path', [{ id: 'proj-1', name: 'a' }], false],
    ['a numeric id', [{ id: 1, name: 'a', path: '/a' }], false],
    ['one bad item among good ones', [{ id: 'p', name: 'a', path: '' }, null], false],
  ])('accepts a stored list only when it is well formed: %s', (_what, stored, ok) => {
    expect(parseStoredProjects(stored) !== null).toBe(ok);
  });

  it('falls back to the default list and proj-1', () => {
    expect(initialProjects(undefined, null, '/w/app')).toEqual({
      projects: [{ id: 'proj-1', name: 'app', path: '/w/app' }],
      activeId: 'proj-1',
    });
  });
});

describe('opening a folder', () => {
  const two: ProjectsState = {
    projects: [
      { id: 'proj-1', name: 'a', path: '/w/a' },
      { id: 'proj-2', name: 'b', path: '/w/b' },
    ],
    activeId: 'proj-1',
  };

  it('activates the tab that already has the path, and changes nothing when it is active', () => {
    expect(applyFolder(two, '/w/b', T)).toEqual({ ...two, activeId: 'proj-2' });
    expect(applyFolder(two, '/w/a', T)).toBe(two);
    expect(applyFolder(two, '', T)).toBe(two);
  });

  it('gives the folder to an active tab without a project', () => {
    const empty: ProjectsState = { projects: [{ id: 'proj-1', name: 'New session', path: '' }], activeId: 'proj-1' };
    expect(applyFolder(empty, '/w/shop', T)).toEqual({
      projects: [{ id: 'proj-1', name: 'shop', path: '/w/shop' }],
      activeId: 'proj-1',
    });
    expect(applyFolder(empty, '/', T).projects[0]!.name).toBe('Projeto');
  });

  it('adds a tab otherwise, with a fresh id', () => {
    const next = applyFolder(two, '/w/c', T);
    expect(next.projects[2]).toEqual({ id: `proj-${T}`, name: 'c', path: '/w/c' });
    expect(next.activeId).toBe(`proj-${T}`);
    const again = applyFolder(next, '/w/d', T);
    expect(again.projects[3]!.id).toBe(`proj-${T + 1}`);
  });

  it('opens a new session as an empty, active tab', () => {
    const next = addNewSession(two, T);
    expect(next.projects[2]).toEqual({ id: `proj-${T}`, name: 'New session', path: '' });
    expect(next.activeId).toBe(`proj-${T}`);
  });
});

describe('closing a tab', () => {
  const three: ProjectsState = {
    projects: [
      { id: 'p1', name: 'a', path: '/w/a' },
      { id: 'p2', name: 'b', path: '/w/b' },
      { id: 'p3', name: 'new', path: '' },
    ],
    activeId: 'p2',
  };

  it('removes the active tab and activates the first remaining one', () => {
    const r = closeProject(three, 'p2');
    expect(r.state.projects.map((p) => p.id)).toEqual(['p1', 'p3']);
    expect(r.state.activeId).toBe('p1');
    expect(r.nowActive).toEqual({ id: 'p1', name: 'a', path: '/w/a' });
    expect(r.stopFolder).toBe('/w/b');
  });

  it('removes another tab without changing the active one', () => {
    const r = closeProject(three, 'p1');
    expect(r.state.activeId).toBe('p2');
    expect(r.nowActive).toBeNull();
    expect(r.stopFolder).toBe('/w/a');
  });

  it('stops nothing for a tab without a project', () => {
    expect(closeProject(three, 'p3').stopFolder).toBe('');
  });

  it('keeps the only tab but still stops its processes', () => {
    const only: ProjectsState = { projects: [{ id: 'proj-1', name: 'a', path: '/w/a' }], activeId: 'proj-1' };
    const r = closeProject(only, 'proj-1');
    expect(r.state).toBe(only);
    expect(r.stopFolder).toBe('/w/a');
    expect(r.nowActive).toBeNull();
  });

  it('ignores an unknown id', () => {
    expect(closeProject(three, 'nope')).toEqual({ state: three, stopFolder: '', nowActive: null });
  });
});

describe('showing tabs', () => {
  it.each([
    ['/Users/ana/dev/app', '~/dev/app'],
    ['/Users/ana', '~'],
    ['/home/ana/dev/app', '~/dev/app'],
    ['C:\\Users\\ana\\dev', '~\\dev'],
    ['/Users', '/Users'],
    ['/srv/Users/ana', '/srv/Users/ana'],
    ['/opt/app', '/opt/app'],
    ['', '~'],
  ])('abbreviates %j as %j', (path, shown) => {
    expect(abbreviatePath(path)).toBe(shown);
  });

  it('filters by name or path, ignoring case', () => {
    const list = [
      { id: '1', name: 'Shop', path: '/w/shop' },
      { id: '2', name: 'api', path: '/srv/Backend' },
    ];
    expect(filterProjects(list, 'SHOP').map((p) => p.id)).toEqual(['1']);
    expect(filterProjects(list, 'backend').map((p) => p.id)).toEqual(['2']);
    expect(filterProjects(list, '  ')).toEqual(list);
    expect(filterProjects(list, 'zzz')).toEqual([]);
  });

  it('finds the last segment with either separator', () => {
    expect(lastSegment('C:/a\\b/')).toBe('b');
    expect(lastSegment('')).toBe('');
  });
});
