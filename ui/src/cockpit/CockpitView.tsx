// The cockpit of one project folder: its top bar, the grid of terminal panes and the
// embedded preview. The main view keeps one per open folder mounted, so the terminals of
// the projects that are not in front keep running; only the cockpit of the current folder
// reads the pilot's squad requests, and only while it is on screen does it take files
// dropped on the window.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type FormEvent } from 'react';

import { invoke } from '../bridge';
import { CollapseIcon, ExpandIcon } from '../common/icons';
import { storage } from '../common/storage';
import { toast, toastByKind } from '../common/toast';
import { useAppContext } from '../state/AppContext';
import type { SquadActions } from '../state/squadActions';
import { appendToBriefing, BRIEFING_DROP_TOAST, TERMINAL_DROP_TOAST, terminalDropText } from './dropPaths';
import { loadExtraPanes, newExtraPane, saveExtraPanes, type ExtraPane } from './extraPanes';
import { canAddExtraPane, PILOT_PANE_ID, planGrid, squadFits } from './gridLayout';
import { loadShowPreview, loadViewMode, saveShowPreview, saveViewMode, type AgentViewMode } from './prefs';
import { PreviewPanel } from './PreviewPanel';
import { decideDispatch, DISPATCH_POLL_MS, DISPATCH_TOAST_MS, dispatchFilePath, dispatchToast } from './squadDispatch';
import type { TaskStatus } from './taskFeed';
import {
  ADD_PANE_TITLE,
  BRIEFING_PLACEHOLDER,
  deployingText,
  GUIDE_TITLE,
  hiddenAgentsTitle,
  NEW_PANE_TOAST,
  PANE_LIMIT_TITLE,
  PANE_LIMIT_TOAST,
  paneCountText,
  squadLimitMessage,
  squadMemberCount,
  STOP_SQUAD_TITLE,
} from './topBar';
import { droppedPaths, dropPlaceOf, dropTarget } from './windowDrop';
import './cockpit.css';
import './cockpitView.css';

const CockpitGrid = lazy(() => import('./CockpitGrid'));

/**
 * False for the first render, true right after it: what can wait (the terminals' code, the
 * preview frame) is left out of the window's first paint.
 */
function useAfterFirstPaint(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    // The first render's passive effects normally run once it is painted; the timer adds
    // one more task to be sure.
    const timer = setTimeout(() => setReady(true), 0);
    return () => clearTimeout(timer);
  }, []);
  return ready;
}

/** The shared preview address (the preview view uses the same). */
export interface PreviewSettings {
  port: string;
  path: string;
}

export interface CockpitViewProps {
  /** The project folder of this cockpit; empty for the cockpit without a project. */
  folder: string;
  /** This cockpit's folder is the current one: it shows the agents and reads squad requests. */
  active: boolean;
  /** It is also the view in front: it takes window drops. */
  onScreen: boolean;
  squad: SquadActions;
  preview: PreviewSettings;
  onPreviewChange: (settings: PreviewSettings) => void;
}

export function CockpitView({ folder, active, onScreen, squad: squadActions, preview, onPreviewChange }: CockpitViewProps) {
  const app = useAppContext();
  const { agents, setAgents, squads, squad, setSquad, briefing, setBriefing, isDeploying } = app;

  const [extras, setExtras] = useState<ExtraPane[]>(() => loadExtraPanes(storage, folder));
  const [maximised, setMaximised] = useState<string | null>(null);
  const [showPreview, setShowPreview] = useState(() => loadShowPreview(storage));
  const [viewMode, setViewMode] = useState<AgentViewMode>(() => loadViewMode(storage));
  const pilotId = useRef('');
  const settled = useAfterFirstPaint();

  useEffect(() => saveExtraPanes(storage, folder, extras), [folder, extras]);

  // Both preferences are shared with the other cockpits, which may have changed them.
  useEffect(() => {
    if (!active) return;
    setShowPreview(loadShowPreview(storage));
    setViewMode(loadViewMode(storage));
  }, [active]);

  // The agent list is the current folder's: a cockpit in the background shows none.
  const myAgents = active ? agents : [];
  const plan = planGrid(myAgents, extras.length);
  const canAdd = canAddExtraPane(myAgents.length, extras.length);

  // A maximised pane that went away is no longer maximised.
  useEffect(() => {
    if (maximised === null || maximised === PILOT_PANE_ID) return;
    if (!plan.shownAgents.some((a) => a.id === maximised) && !extras.some((p) => p.id === maximised)) setMaximised(null);
  }, [plan.shownAgents, extras, maximised]);

  // The latest values, for the timer and the window listeners.
  const latest = useRef({ squad, squadActions });
  latest.current = { squad, squadActions };

  // ---- The pilot's squad requests ------------------------------------------------------
  const lastDispatched = useRef<string | null>(null);
  useEffect(() => {
    if (!active || !folder) return;
    let live = true;
    let reading = false;
    const path = dispatchFilePath(folder);
    const tick = async () => {
      // A slow reading must not overlap the next one: both would see the same request.
      if (reading) return;
      reading = true;
      try {
        let text: string;
        try {
          text = await invoke('read_file', { path, root: folder });
        } catch {
          return; // no request file (or not readable): nothing asked
        }
        if (!live) return;
        // A run that was just stopped still winds down after the deploying flag went off:
        // a request that arrives then waits for the next tick instead of being lost.
        const busy = app.latest.current.isDeploying || latest.current.squadActions.isRunning();
        const decision = decideDispatch(text, lastDispatched.current, busy);
        if (decision.action !== 'dispatch') return;
        lastDispatched.current = decision.timestamp;
        await invoke('write_file', { path, contents: decision.contents, root: folder }).catch(() => {});
        if (!live) return;
        const name = decision.squad ?? latest.current.squad;
        setSquad(name);
        setBriefing(decision.briefing);
        toast.success(dispatchToast(name), { duration: DISPATCH_TOAST_MS });
        void latest.current.squadActions.deploy(name, decision.briefing);
      } finally {
        reading = false;
      }
    };
    const timer = setInterval(() => void tick(), DISPATCH_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
    // The state read by a tick comes through refs; the setters never change.
  }, [active, folder]);

  // ---- Files dropped on the window -----------------------------------------------------
  useEffect(() => {
    if (!onScreen) return;
    const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
    const onDragOver = (e: DragEvent) => {
      if (!carriesFiles(e) || e.defaultPrevented) return;
      // Without this the browser would open the file in place of the application.
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    };
    const onDrop = (e: DragEvent) => {
      // A terminal that took the drop itself has already typed the files in.
      if (e.defaultPrevented || !e.dataTransfer) return;
      const paths = droppedPaths(e.dataTransfer);
      if (paths.length === 0) return;
      e.preventDefault();
      const under = e.target instanceof Element ? e.target : document.elementFromPoint(e.clientX, e.clientY);
      const target = dropTarget(dropPlaceOf(under), pilotId.current);
      if (target.kind === 'briefing') {
        setBriefing((text) => appendToBriefing(text, paths));
        toast.success(BRIEFING_DROP_TOAST);
        return;
      }
      invoke('write_to_agent', { id: target.id, input: terminalDropText(paths) }).then(
        () => toast.success(TERMINAL_DROP_TOAST),
        (err) => console.warn('dropped files not typed into the terminal', err),
      );
    };
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragover', onDragOver);
      window.removeEventListener('drop', onDrop);
    };
  }, [onScreen, setBriefing]);

  // ---- Actions ---------------------------------------------------------------------------
  const addPane = () => {
    if (!canAdd) {
      toast.error(PANE_LIMIT_TOAST);
      return;
    }
    setExtras((list) => [...list, newExtraPane(list, Date.now())]);
    toast.success(NEW_PANE_TOAST);
  };

  const deploy = (e?: FormEvent) => {
    e?.preventDefault();
    if (isDeploying || briefing.trim() === '') return;
    const members = squadMemberCount(squads, squad);
    if (!squadFits(members, extras.length)) {
      toast.error(squadLimitMessage(members + extras.length));
      return;
    }
    void squadActions.deploy();
  };

  const togglePreview = () => {
    saveShowPreview(storage, !showPreview);
    setShowPreview(!showPreview);
  };

  const toggleMaximise = useCallback((id: string) => setMaximised((m) => (m === id ? null : id)), []);
  const changeViewMode = useCallback((mode: AgentViewMode) => {
    saveViewMode(storage, mode);
    setViewMode(mode);
  }, []);
  const setAgentStatus = useCallback(
    (id: string, status: TaskStatus) => setAgents((list) => list.map((a) => (a.id === id ? { ...a, status } : a))),
    [setAgents],
  );
  const removeAgent = useCallback(
    (id: string) => {
      setAgents((list) => list.filter((a) => a.id !== id));
      setMaximised((m) => (m === id ? null : m));
    },
    [setAgents],
  );
  const changeExtra = useCallback(
    (id: string, patch: Partial<ExtraPane>) => setExtras((list) => list.map((p) => (p.id === id ? { ...p, ...patch } : p))),
    [],
  );
  const closeExtra = useCallback((id: string) => setExtras((list) => list.filter((p) => p.id !== id)), []);
  const onPilotIdChange = useCallback((id: string) => {
    pilotId.current = id;
  }, []);

  const collapsed = app.isSidebarCollapsed;
  const paneCount = plan.paneCount;
  const deployDisabled = isDeploying || briefing.trim() === '';

  return (
    <div className="cockpit" hidden={!active} data-testid="cockpit" data-folder={folder}>
      <div className="ck-topbar" data-testid="cockpit-topbar">
        <div className="ck-topbar-left">
          <button
            type="button"
            className="ck-icon-button"
            title={collapsed ? 'Expandir Painel Lateral' : 'Ocultar Painel Lateral'}
            onClick={() => app.setIsSidebarCollapsed((c) => !c)}
            data-testid="cockpit-sidebar-toggle"
          >
            {collapsed ? <ExpandIcon size={14} /> : <CollapseIcon size={14} />}
          </button>
          <span className="ck-topbar-title">Cockpit</span>
          <span className="ck-topbar-sep">|</span>
          <span className="ck-topbar-count" data-testid="pane-count">
            {paneCountText(paneCount)}
          </span>
          {plan.hiddenAgents > 0 && (
            <span
              className="ck-topbar-hidden"
              data-testid="hidden-agents"
              title={hiddenAgentsTitle(plan.shownAgents.length, myAgents.length)}
            >
              +{plan.hiddenAgents} ocultos
            </span>
          )}
        </div>
        <form className="ck-topbar-right" onSubmit={deploy}>
          <select
            className="ck-squad-select"
            value={squad}
            onChange={(e) => setSquad(e.target.value)}
            aria-label="Squad"
            data-testid="squad-select"
          >
            {Object.keys(squads).map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
          <input
            className="ck-briefing"
            placeholder={BRIEFING_PLACEHOLDER}
            value={briefing}
            onChange={(e) => setBriefing(e.target.value)}
            aria-label="Briefing"
          />
          <button type="submit" className="ck-button ck-deploy" disabled={deployDisabled} data-testid="deploy">
            {isDeploying ? (
              <>
                <span className="ck-spinner" aria-hidden="true" />
                {/* Cut to the button's width in a narrow bar: the tooltip keeps it whole. */}
                <span className="ck-deploy-text" title={deployingText(squadActions.progress, myAgents)}>
                  {deployingText(squadActions.progress, myAgents)}
                </span>
              </>
            ) : (
              'Deploy'
            )}
          </button>
          {isDeploying && (
            <button type="button" className="ck-button ck-button-danger" title={STOP_SQUAD_TITLE} onClick={() => void squadActions.abort()}>
              Parar Squad
            </button>
          )}
          <button type="button" className="ck-button ck-guide" title={GUIDE_TITLE} onClick={() => squadActions.openGuide()}>
            ?
          </button>
          {/* At the limit it stays clickable, to say why nothing opens. */}
          <button
            type="button"
            className={`ck-button${canAdd ? '' : ' ck-disabled'}`}
            aria-disabled={!canAdd}
            title={canAdd ? ADD_PANE_TITLE : PANE_LIMIT_TITLE}
            onClick={addPane}
            data-testid="add-pane"
          >
            + Pane
          </button>
          <button
            type="button"
            className={`ck-button${showPreview ? ' ck-on' : ''}`}
            aria-pressed={showPreview}
            onClick={togglePreview}
            data-testid="preview-toggle"
          >
            Preview
          </button>
        </form>
      </div>
      <div className="ck-main">
        {settled ? (
          <Suspense fallback={<div className="ck-grid-loading">Carregando terminais...</div>}>
            <CockpitGrid
              folder={folder}
              effort={app.selectedEffort}
              agents={plan.shownAgents}
              extras={extras}
              maximisedId={maximised}
              onToggleMaximise={toggleMaximise}
              viewMode={viewMode}
              onViewModeChange={changeViewMode}
              onAgentStatus={setAgentStatus}
              onRemoveAgent={removeAgent}
              onExtraChange={changeExtra}
              onExtraClose={closeExtra}
              onPilotIdChange={onPilotIdChange}
              onToast={toastByKind}
              visible={onScreen}
              store={storage}
            />
          </Suspense>
        ) : (
          <div className="ck-grid-loading">Carregando terminais...</div>
        )}
        {showPreview && active && settled && (
          <PreviewPanel
            folder={folder}
            port={preview.port}
            path={preview.path}
            onSettingsChange={(port, path) => onPreviewChange({ port, path })}
            onHide={() => {
              saveShowPreview(storage, false);
              setShowPreview(false);
            }}
          />
        )}
      </div>
    </div>
  );
}
