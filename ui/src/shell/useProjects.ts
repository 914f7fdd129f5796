// The sidebar's project tabs, persisted, and kept in line with the open folder.
import { useCallback, useEffect, useRef, useState } from 'react';

import { KEYS } from '../state/preferences';
import { applyFolder, initialProjects, type ProjectsState } from './projects';
import { storage } from '../common/storage';

export interface Projects {
  state: ProjectsState;
  /** The state as of the latest change, also between a change and its render. */
  current: () => ProjectsState;
  commit: (next: ProjectsState) => void;
}

export function useProjects(folder: string): Projects {
  const [state, setState] = useState<ProjectsState>(() =>
    initialProjects(storage.readJson(KEYS.projectsList), storage.read(KEYS.activeProjectId), folder),
  );
  // Two clicks handled before a render must see each other's result.
  const ref = useRef(state);
  const commit = useCallback((next: ProjectsState) => {
    if (next === ref.current) return;
    ref.current = next;
    setState(next);
  }, []);
  const current = useCallback(() => ref.current, []);

  useEffect(() => {
    storage.write(KEYS.projectsList, JSON.stringify(state.projects));
    storage.write(KEYS.activeProjectId, state.activeId);
  }, [state]);

  useEffect(() => {
    commit(applyFolder(ref.current, folder, Date.now()));
  }, [folder, state, commit]);

  return { state, current, commit };
}
