// A page of its own that mounts the cockpit's grid (the shell's own) against the real back
// end without the rest of the shell, so that the panes can be driven and measured alone:
// the pilot, extra panes and task panes, and the preview.
// Built and served by e2e/cockpit.mjs, or run by hand with harness.vite.config.ts.
//
// Address parameters: folder (project path), effort, tasks (comma-separated id:role or
// id:role:status), extra (extra panes to have at least), renderer=dom (no WebGL).
import { StrictMode, useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { bridgeStatus, connectBridge, listen, onBridgeStatus, type BridgeStatus } from '../bridge';
import { loadExtraPanes, newExtraPane, saveExtraPanes, type ExtraPane } from './extraPanes';
import CockpitGrid from './CockpitGrid';
import { canAddExtraPane, PILOT_PANE_ID, planGrid } from './gridLayout';
import { loadShowPreview, loadViewMode, saveShowPreview, saveViewMode, type AgentViewMode } from './prefs';
import { DEFAULT_PREVIEW_PATH, DEFAULT_PREVIEW_PORT } from './preview';
import { PreviewPanel } from './PreviewPanel';
import { storage } from '../common/storage';
import type { CockpitAgent, CockpitToast, ToastKind } from './types';
import { preferRenderer } from './xterm';
import './cockpit.css';
import './harness.css';

interface HarnessHooks {
  addTask(id: string, role: string): void;
  /** performance.now() at which each task's output was complete on screen. */
  complete: Record<string, number>;
  /** The bridge's event subscription, for measurements without a pane. */
  listen: typeof listen;
}

declare global {
  interface Window {
    cockpitHarness?: HarnessHooks;
  }
}

const params = new URLSearchParams(window.location.search);
if (params.get('renderer') === 'dom') preferRenderer('dom');
const folder = params.get('folder') ?? '';
const effort = params.get('effort') ?? 'high';

function initialAgents(): CockpitAgent[] {
  const listed = params.get('tasks');
  if (!listed) return [];
  return listed
    .split(',')
    .filter(Boolean)
    .map((entry) => {
      const [id = '', role = 'agente', status = 'working'] = entry.split(':');
      return { id, role, folder, status };
    });
}

function initialExtras(): ExtraPane[] {
  const panes = loadExtraPanes(storage, folder);
  const wanted = Number(params.get('extra') ?? '0');
  while (panes.length < wanted) panes.push(newExtraPane(panes, Date.now()));
  return panes;
}

interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

const complete: Record<string, number> = {};

function Harness() {
  const [status, setStatus] = useState<BridgeStatus>(bridgeStatus());
  const [agents, setAgents] = useState<CockpitAgent[]>(initialAgents);
  const [extras, setExtras] = useState<ExtraPane[]>(initialExtras);
  const [viewMode, setViewMode] = useState<AgentViewMode>(() => loadViewMode(storage));
  const [maximised, setMaximised] = useState<string | null>(null);
  const [showPreview, setShowPreview] = useState(() => loadShowPreview(storage));
  const [preview, setPreview] = useState({ port: DEFAULT_PREVIEW_PORT, path: DEFAULT_PREVIEW_PATH });
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [newTask, setNewTask] = useState('');

  useEffect(() => {
    // The socket may have opened between the first render and this subscription.
    setStatus(bridgeStatus());
    return onBridgeStatus(setStatus);
  }, []);
  useEffect(() => saveExtraPanes(storage, folder, extras), [extras]);

  const toast: CockpitToast = useCallback((kind, message, options) => {
    const id = Date.now() + Math.random();
    setToasts((list) => [...list, { id, kind, message }]);
    setTimeout(() => setToasts((list) => list.filter((t) => t.id !== id)), options?.duration ?? 4000);
  }, []);

  useEffect(() => {
    window.cockpitHarness = {
      addTask: (id, role) => setAgents((list) => [...list, { id, role, folder, status: 'working' }]),
      complete,
      listen,
    };
  }, []);

  const toggleMax = (id: string) => setMaximised((m) => (m === id ? null : id));
  const plan = planGrid(agents, extras.length);
  const addPane = () => {
    if (!canAddExtraPane(agents.length, extras.length)) {
      toast('error', 'Limite do cockpit atingido: máximo de 8 agentes (+ 1 piloto).');
      return;
    }
    setExtras((list) => [...list, newExtraPane(list, Date.now())]);
    toast('neutral', 'Novo painel de terminal aberto');
  };

  // A maximised pane that went away is no longer maximised.
  useEffect(() => {
    if (maximised === null || maximised === PILOT_PANE_ID) return;
    if (!agents.some((a) => a.id === maximised) && !extras.some((p) => p.id === maximised)) setMaximised(null);
  }, [agents, extras, maximised]);

  const paneCount = plan.paneCount;
  return (
    <div className="hx-page">
      <header className="hx-bar">
        <span className="hx-title">Cockpit</span>
        <span>|</span>
        <span data-testid="pane-count">
          {paneCount} {paneCount === 1 ? 'pane ativo' : 'panes ativos'} ({paneCount}/9)
        </span>
        {plan.hiddenAgents > 0 && (
          <span
            className="hx-hidden"
            title={`Exibindo ${plan.shownAgents.length} de ${agents.length} agentes devido ao limite de 8 agentes`}
          >
            +{plan.hiddenAgents} ocultos
          </span>
        )}
        <span className="hx-spacer" />
        <form
          onSubmit={(e) => {
            e.preventDefault();
            const [id = '', role = 'agente'] = newTask.split(':');
            if (id.trim()) setAgents((list) => [...list, { id: id.trim(), role, folder, status: 'working' }]);
            setNewTask('');
          }}
        >
          <input placeholder="id:papel de uma tarefa" value={newTask} onChange={(e) => setNewTask(e.target.value)} />
        </form>
        <button
          type="button"
          className="ck-button"
          disabled={!canAddExtraPane(agents.length, extras.length)}
          title={
            canAddExtraPane(agents.length, extras.length)
              ? 'Adicionar novo terminal PTY'
              : 'Limite de 8 agentes atingido (1 piloto + 8 agentes)'
          }
          onClick={addPane}
        >
          + Pane
        </button>
        <button
          type="button"
          className={`ck-button ${showPreview ? 'ck-on' : ''}`}
          onClick={() => {
            saveShowPreview(storage, !showPreview);
            setShowPreview(!showPreview);
          }}
        >
          Preview
        </button>
        <span className={`hx-status hx-${status}`} data-testid="bridge-status" data-status={status}>
          {status}
        </span>
      </header>
      <main className="hx-main">
        <CockpitGrid
          folder={folder}
          effort={effort}
          agents={plan.shownAgents}
          extras={extras}
          maximisedId={maximised}
          onToggleMaximise={toggleMax}
          viewMode={viewMode}
          onViewModeChange={(mode) => {
            setViewMode(mode);
            saveViewMode(storage, mode);
          }}
          onAgentStatus={(id, s) => setAgents((list) => list.map((a) => (a.id === id ? { ...a, status: s } : a)))}
          onRemoveAgent={(id) => setAgents((list) => list.filter((a) => a.id !== id))}
          onExtraChange={(id, patch) => setExtras((list) => list.map((p) => (p.id === id ? { ...p, ...patch } : p)))}
          onExtraClose={(id) => setExtras((list) => list.filter((p) => p.id !== id))}
          onPilotIdChange={() => {}}
          onToast={toast}
          visible
          store={storage}
          onOutputComplete={(id) => (complete[id] = performance.now())}
        />
        {showPreview && (
          <PreviewPanel
            folder={folder}
            port={preview.port}
            path={preview.path}
            onSettingsChange={(port, path) => setPreview({ port, path })}
            onHide={() => {
              saveShowPreview(storage, false);
              setShowPreview(false);
            }}
          />
        )}
      </main>
      <div className="hx-toasts">
        {toasts.map((t) => (
          <div key={t.id} className={`hx-toast hx-toast-${t.kind}`} data-testid="toast" data-kind={t.kind}>
            {t.message}
          </div>
        ))}
      </div>
    </div>
  );
}

connectBridge();
const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
}
