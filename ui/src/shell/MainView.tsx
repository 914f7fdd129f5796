// The frame around every view: header, project sidebar, tab bar, the views themselves,
// the overlays, and the listeners and shortcuts that work whichever view is in front.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';

import { invoke } from '../bridge';
import type { ClaudeCliStatus } from '../bridge/records';
import { DEFAULT_PREVIEW_PATH, DEFAULT_PREVIEW_PORT } from '../cockpit/preview';
import { pickFolder } from '../dialogs';
import { useAppContext } from '../state/AppContext';
import type { AutoPrRequest } from './autoPr';
import { AutoPrReview } from './AutoPrReview';
import { focusTarget } from './focusTargets';
import { GrepSearch } from './GrepSearch';
import { Header } from './Header';
import { ProjectSidebar } from './ProjectSidebar';
import { addNewSession, applyFolder, closeProject, type ProjectTab } from './projects';
import { QuickSearch } from './QuickSearch';
import { useSquadFlow } from './useSquadFlow';
import type { SquadActions } from '../state/squadActions';
import { atStartup, StartupStage } from '../state/startup';
import { TabBar } from './TabBar';
import { useBackendEvents } from './useBackendEvents';
import { useProjects } from './useProjects';
import { shortcut, useShortcuts } from './useShortcuts';
import {
  CockpitView,
  ConfigView,
  EditorView,
  GraphView,
  HistoryView,
  MaestroView,
  McpManager,
  OfficeView,
} from './views';
import { PreviewView } from '../preview/PreviewView';
import { usePreviewController } from '../preview/usePreviewController';
import { pageBridge } from '../bridge/pageBridge';

// The squad dialogs are not needed for the first paint.
const SquadBuilder = lazy(() => import('../squads/SquadBuilder').then((m) => ({ default: m.SquadBuilder })));
const SquadGuide = lazy(() => import('../squads/SquadGuide').then((m) => ({ default: m.SquadGuide })));
const SquadReviewDialog = lazy(() =>
  import('../squads/DiffReviewDialog').then((m) => ({ default: m.SquadReviewDialog })),
);

function indexWorkspace(folder: string): void {
  invoke('index_workspace', { folder }).catch((err) => console.error('index_workspace failed', err));
}

export function MainView() {
  const app = useAppContext();
  const { folder, activeTab, setActiveTab, setFolder, setAgents } = app;
  const projects = useProjects(folder);

  const [quickOpen, setQuickOpen] = useState(false);
  const [grepOpen, setGrepOpen] = useState(false);
  const [mcpOpen, setMcpOpen] = useState(false);
  const [builderOpen, setBuilderOpen] = useState(false);
  const [autoPr, setAutoPr] = useState<AutoPrRequest | null>(null);
  const [cli, setCli] = useState<Pick<ClaudeCliStatus, 'installed' | 'version'> | null>(null);
  const [guideOpen, setGuideOpen] = useState(false);
  // Deploy, abort and the squad guide, for the header and every cockpit.
  const flow = useSquadFlow();
  const squadActions: SquadActions = useMemo(
    () => ({
      deploy: flow.deploy,
      abort: flow.abort,
      openGuide: () => setGuideOpen(true),
      progress: flow.progress,
      isRunning: flow.isRunning,
    }),
    [flow.deploy, flow.abort, flow.progress, flow.isRunning],
  );
  // The preview address shared by the cockpits' embedded preview and the preview view.
  const [preview, setPreview] = useState({ port: DEFAULT_PREVIEW_PORT, path: DEFAULT_PREVIEW_PATH });
  const setPreviewPort = useCallback((port: string) => setPreview((p) => ({ ...p, port })), []);
  const setPreviewSettings = useCallback((port: string, path: string) => setPreview({ port, path }), []);
  // The preview server's controller, for the whole run of the page.
  const previewServer = usePreviewController(pageBridge, folder, activeTab === 'preview', setPreviewPort);

  // Every workspace opened in this session keeps its cockpit (and its terminals) until
  // its project tab is closed.
  const [openFolders, setOpenFolders] = useState<readonly string[]>(() => (folder ? [folder] : []));
  const [seenFolder, setSeenFolder] = useState(folder);
  if (seenFolder !== folder) {
    setSeenFolder(folder);
    if (folder && !openFolders.includes(folder)) setOpenFolders([...openFolders, folder]);
  }

  // Start-up and the back end's events, whichever view is in front.
  useBackendEvents(app, { onAutoPr: setAutoPr });

  // The window's shortcuts (never taken from a terminal).
  useShortcuts([
    shortcut('focus-maestro', () => focusTarget('maestro-input')),
    shortcut('toggle-grep', () => setGrepOpen((o) => !o)),
    shortcut('toggle-sidebar', () => app.setIsSidebarCollapsed((c) => !c)),
    shortcut('toggle-quick-search', () => setQuickOpen((o) => !o)),
    shortcut('toggle-mcp', () => setMcpOpen((o) => !o)),
    shortcut('tab', (action) => setActiveTab(action.tab)),
    shortcut('close-overlays', () => {
      setQuickOpen(false);
      setGrepOpen(false);
      setMcpOpen(false);
      setBuilderOpen(false);
      setGuideOpen(false);
      setAutoPr(null);
    }),
  ]);

  // The sidebar's status line.
  useEffect(() => {
    let live = true;
    atStartup(StartupStage.Sidebar, () => {
      invoke('check_claude_cli')
        .then((s) => live && setCli({ installed: s.installed === true, version: s.version }))
        .catch(() => live && setCli({ installed: false, version: null }));
    });
    return () => {
      live = false;
    };
  }, []);

  const selectProject = useCallback(
    (p: ProjectTab) => {
      projects.commit({ ...projects.current(), activeId: p.id });
      setFolder(p.path);
      if (p.path) indexWorkspace(p.path);
    },
    [projects, setFolder],
  );

  const openFolder = useCallback(async () => {
    let chosen: string | null;
    try {
      chosen = await pickFolder({ title: 'Selecione a pasta do projeto', ...(folder ? { defaultPath: folder } : {}) });
    } catch (err) {
      console.error('folder chooser failed', err);
      return;
    }
    if (!chosen) return;
    projects.commit(applyFolder(projects.current(), chosen, Date.now()));
    setFolder(chosen);
    indexWorkspace(chosen);
  }, [folder, projects, setFolder]);

  const newTab = useCallback(() => {
    projects.commit(addNewSession(projects.current(), Date.now()));
    setFolder('');
  }, [projects, setFolder]);

  const closeTab = useCallback(
    (p: ProjectTab) => {
      const result = closeProject(projects.current(), p.id);
      projects.commit(result.state);
      const stop = result.stopFolder;
      if (stop) {
        setOpenFolders((list) => list.filter((f) => f !== stop));
        invoke('kill_folder_processes', { folder: stop }).catch(() => {});
        const doomed = app.latest.current.agents.filter((a) => a.folder === stop);
        for (const a of doomed) {
          invoke('kill_task', { id: a.id }).catch(() => {});
          invoke('kill_agent', { id: a.id }).catch(() => {});
        }
        if (doomed.length > 0) setAgents((list) => list.filter((a) => a.folder !== stop));
      }
      if (result.nowActive) {
        setFolder(result.nowActive.path);
        if (result.nowActive.path) indexWorkspace(result.nowActive.path);
      }
    },
    [app.latest, projects, setAgents, setFolder],
  );

  const openFile = useCallback(
    (path: string) => {
      app.setPinnedFiles((pinned) => (pinned.includes(path) ? pinned : [...pinned, path]));
      app.setSelectedFile(path);
      setActiveTab('editor');
      setQuickOpen(false);
      setGrepOpen(false);
    },
    [app, setActiveTab],
  );

  // The closed project's cockpit is gone, but the one in front always exists (without a
  // folder, the cockpit without a project).
  const cockpitFolders = openFolders.includes(folder) ? openFolders : [...openFolders, folder];
  const onCockpit = activeTab === 'cockpit';

  return (
    <div className="app">
      <Header onOpenConfig={() => setActiveTab('config')} onStopSquad={() => void squadActions.abort()} />
      <div className="app-body">
        <ProjectSidebar
          projects={projects.state.projects}
          activeId={projects.state.activeId}
          folder={folder}
          cli={cli}
          hidden={app.isSidebarCollapsed}
          onSelect={selectProject}
          onOpenFolder={() => void openFolder()}
          onNewTab={newTab}
          onClose={closeTab}
          onCollapse={() => app.setIsSidebarCollapsed(true)}
        />
        <main className="workspace">
          <TabBar onOpenSquadBuilder={() => setBuilderOpen(true)} onToggleMcp={() => setMcpOpen((o) => !o)} />
          <div className="views">
            <div className="cockpit-area" hidden={!onCockpit}>
              {cockpitFolders.map((f) => (
                <CockpitView
                  key={f}
                  folder={f}
                  active={f === folder}
                  onScreen={onCockpit && f === folder}
                  squad={squadActions}
                  preview={preview}
                  onPreviewChange={setPreview}
                />
              ))}
            </div>
            <div className={`office-layer${activeTab === 'office' ? ' visible' : ''}`} aria-hidden={activeTab !== 'office'}>
              <Suspense fallback={null}>
                <OfficeView visible={activeTab === 'office'} />
              </Suspense>
            </div>
            {activeTab === 'graph' && (
              <Suspense fallback={<div className="view-loading">Carregando grafo...</div>}>
                <GraphView />
              </Suspense>
            )}
            {activeTab === 'history' && (
              <Suspense fallback={<div className="view-loading">Carregando histórico...</div>}>
                <HistoryView />
              </Suspense>
            )}
            {activeTab === 'editor' && (
              <Suspense fallback={<div className="view-loading">Carregando editor...</div>}>
                <EditorView />
              </Suspense>
            )}
            {activeTab === 'preview' && (
              <PreviewView
                folder={folder}
                controller={previewServer.controller}
                state={previewServer.state}
                port={preview.port}
                path={preview.path}
                onSettingsChange={setPreviewSettings}
                bridge={pageBridge}
              />
            )}
            {activeTab === 'maestro' && (
              <Suspense fallback={<div className="view-loading">Carregando Maestro...</div>}>
                <MaestroView />
              </Suspense>
            )}
            {activeTab === 'config' && (
              <Suspense fallback={<div className="view-loading">Carregando configurações...</div>}>
                <ConfigView />
              </Suspense>
            )}
          </div>
        </main>
      </div>

      {quickOpen && <QuickSearch onOpen={openFile} onClose={() => setQuickOpen(false)} />}
      {grepOpen && <GrepSearch onOpen={openFile} onClose={() => setGrepOpen(false)} />}
      {mcpOpen && (
        <Suspense fallback={null}>
          <McpManager onClose={() => setMcpOpen(false)} />
        </Suspense>
      )}
      <Suspense fallback={null}>
        {builderOpen && (
          <SquadBuilder
            squads={app.squads}
            onSquadsChange={app.setSquads}
            onSelectSquad={app.setSquad}
            onClose={() => setBuilderOpen(false)}
          />
        )}
        {guideOpen && (
          <SquadGuide
            squads={app.squads}
            currentSquad={app.squad}
            onSelect={app.setSquad}
            onClose={() => setGuideOpen(false)}
          />
        )}
        {flow.review && <SquadReviewDialog review={flow.review} />}
      </Suspense>
      {autoPr && <AutoPrReview key={autoPr.title + autoPr.folder} request={autoPr} onClose={() => setAutoPr(null)} />}
    </div>
  );
}
