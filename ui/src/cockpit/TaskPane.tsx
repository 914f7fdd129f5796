import { startTransition, useEffect, useMemo, useRef, useState } from 'react';

import { filterActivities } from './activity';
import { sharedActivityParser, type ActivityHandle, type ActivityParse } from './activityParser';
import { ActivityView } from './ActivityView';
import { errorText } from '../common/errors';
import type { BridgePort } from '../bridge/port';
import { ConfirmCloseAgent } from './ConfirmCloseAgent';
import { formatUsage, shortId } from './format';
import { Icon } from '../common/icons';
import { MaximiseButton, PaneFrame } from './PaneFrame';
import { loadSkipConfirmClose, saveSkipConfirmClose, type AgentViewMode } from './prefs';
import { pageBridge } from '../bridge/pageBridge';
import { storage, type KeyValueStore } from '../common/storage';
import { nextFrame } from './frameFeed';
import { displayedStatus, startTaskFeed, type TaskStatus } from './taskFeed';
import type { CockpitAgent, CockpitToast } from './types';
import { createXterm, observeSize, type XtermPane } from './xterm';

export interface TaskPaneProps {
  /** The agent record the pane shows; a change of its status overrides the displayed one. */
  agent: CockpitAgent;
  /** The current project folder: the close confirmation is skipped per folder. */
  folder: string;
  /** `friendly` (activity cards) or `raw` (the terminal); shared by all task panes. */
  viewMode: AgentViewMode;
  /** The user switched the view mode; the owner stores it and hands it to every task pane. */
  onViewModeChange: (mode: AgentViewMode) => void;
  maximised: boolean;
  onToggleMaximise: () => void;
  /** The agent's status must change in the shared state (abort sets `failed`). */
  onAgentStatus: (id: string, status: TaskStatus) => void;
  /** The agent was closed: the owner removes it from `agents` (and un-maximises it). */
  onRemoveAgent: (id: string) => void;
  onToast: CockpitToast;
  /** The task finished and its terminal has taken in all of its output (for measurements and tests). */
  onOutputComplete?: (id: string) => void;
  /** Whether the pane is on screen (refits its terminal when it comes back). */
  visible?: boolean;
  bridge?: BridgePort;
  /** Where the per-folder "don't ask again" is kept; the cockpit's safe local storage by default. */
  store?: KeyValueStore;
}

const NO_ITEMS: ActivityParse['items'] = [];

/** One squad member's task: its output as activity cards or as a read-only terminal. */
export function TaskPane(props: TaskPaneProps) {
  const { agent, folder, viewMode, maximised, onToggleMaximise, onToast, visible = true } = props;
  const bridge = props.bridge ?? pageBridge;
  const store = props.store ?? storage;
  const [status, setStatus] = useState<TaskStatus>(() => displayedStatus(agent.status));
  const [text, setText] = useState({ value: '', cut: 0 });
  const [parsed, setParsed] = useState<ActivityParse>({ items: [], cut: 0 });
  const [usage, setUsage] = useState({ tokens: 0, cost: 0 });
  const [paused, setPaused] = useState(false);
  const [autoScroll, setAutoScroll] = useState(true);
  const [filterOpen, setFilterOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const [confirming, setConfirming] = useState(false);
  const terminalRef = useRef<HTMLDivElement>(null);
  const paneRef = useRef<XtermPane | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    setStatus(displayedStatus(agent.status));
  }, [agent.status]);

  useEffect(() => {
    const container = terminalRef.current;
    let pane: XtermPane | null = null;
    if (container) {
      try {
        pane = createXterm(container, 'task');
      } catch (err) {
        console.error('could not create the task terminal', err);
      }
    }
    paneRef.current = pane;
    const feed = startTaskFeed({
      bridge,
      id: agent.id,
      terminal: pane,
      // A transition: React may draw the cards in slices and keep the window answering input.
      onText: (value, cut) => startTransition(() => setText({ value, cut })),
      onStatus: (update) => setStatus(update),
      onUsage: (tokens, cost) => setUsage({ tokens, cost }),
      onComplete: () => latest.current.onOutputComplete?.(agent.id),
    });
    // A task's terminal feeds no process, so a new size can wait until it has caught up
    // with a burst, and then for a frame of its own: a resize redraws the whole screen and
    // reloads the renderer's glyphs, a long stop in the middle of a burst.
    let closed = false;
    let fitWaiting = false;
    const refit = () => {
      if (fitWaiting) return;
      fitWaiting = true;
      void feed.whenCaughtUp().then(() =>
        nextFrame(() => {
          fitWaiting = false;
          if (!closed) pane?.fit();
        }),
      );
    };
    const disconnect = container ? observeSize(container, refit) : () => {};
    return () => {
      closed = true;
      disconnect();
      feed.stop();
      paneRef.current = null;
      pane?.dispose();
    };
  }, [bridge, agent.id]);

  useEffect(() => {
    if (visible && viewMode === 'raw') paneRef.current?.fit();
  }, [visible, viewMode]);

  // The cards are parsed off the main thread; the answer carries the cut of the text it
  // was parsed from, which keys its cards.
  const parser = useRef<ActivityHandle | null>(null);
  useEffect(() => {
    const handle = sharedActivityParser().handle((answer) => startTransition(() => setParsed(answer)));
    parser.current = handle;
    return () => {
      handle.dispose();
      parser.current = null;
    };
  }, []);
  // The terminal view needs no cards; parsing waits until they are shown.
  const friendly = viewMode === 'friendly';
  useEffect(() => {
    if (friendly) parser.current?.parse(text.value, text.cut);
  }, [friendly, text]);
  const items = friendly ? parsed.items : NO_ITEMS;
  const shown = useMemo(() => filterActivities(items, filter), [items, filter]);

  const togglePause = async () => {
    const resume = paused;
    try {
      await bridge.invoke(resume ? 'resume_pane' : 'pause_pane', { id: agent.id });
      setPaused(!resume);
      onToast('success', resume ? 'Agente retomado!' : 'Agente pausado!');
    } catch (err) {
      onToast('error', `Falha ao alterar estado do agente: ${errorText(err)}`);
    }
  };

  const abort = async () => {
    await bridge.invoke('kill_task', { id: agent.id }).catch(() => {});
    setStatus('failed');
    props.onAgentStatus(agent.id, 'failed');
    onToast('error', 'Tarefa abortada');
  };

  const close = async () => {
    setConfirming(false);
    await Promise.all([
      bridge.invoke('kill_task', { id: agent.id }).catch(() => {}),
      bridge.invoke('kill_agent', { id: agent.id }).catch(() => {}),
    ]);
    props.onRemoveAgent(agent.id);
    await bridge.invoke('remove_agent', { id: agent.id }).catch((err) => console.error('remove_agent failed', err));
    onToast('success', 'Janela do agente fechada e processo encerrado');
  };

  const requestClose = () => {
    if (loadSkipConfirmClose(store, folder)) void close();
    else setConfirming(true);
  };

  const id8 = shortId(agent.id, 8);
  const usageText = formatUsage(usage.tokens, usage.cost);
  const dot = status === 'working' ? 'ck-dot-amber ck-pulse' : status === 'done' ? 'ck-dot-green' : 'ck-dot-red';
  const title = (
    <>
      <span className={`ck-dot ${dot}`} data-testid="task-status" data-status={status} />
      <span className="ck-pane-name" title={agent.role}>
        {agent.role}
      </span>
      <span className="ck-pane-id" title={`${agent.role} (pane-${id8})`}>
        pane-{id8}
      </span>
      {paused && <span className="ck-chip ck-chip-amber">Pausado</span>}
    </>
  );
  const controls = (
    <>
      <div className="ck-toggle">
        <button
          type="button"
          className={viewMode === 'friendly' ? 'ck-on' : ''}
          title="Modo Amigável (Atividades)"
          onClick={() => props.onViewModeChange('friendly')}
        >
          Atividades
        </button>
        <button
          type="button"
          className={viewMode === 'raw' ? 'ck-on' : ''}
          title="Modo Terminal (xterm)"
          onClick={() => props.onViewModeChange('raw')}
        >
          Terminal
        </button>
      </div>
      {viewMode === 'friendly' && (
        <>
          <button
            type="button"
            className="ck-button"
            title={autoScroll ? 'Rolagem automática ativada' : 'Rolagem pausada'}
            onClick={() => setAutoScroll((on) => !on)}
          >
            {autoScroll ? '⇣ Scroll ON' : '⏸ Scroll OFF'}
          </button>
          <button
            type="button"
            className={`ck-icon-button ${filterOpen ? 'ck-on' : ''}`}
            title="Filtrar atividades do agente"
            onClick={() => setFilterOpen(true)}
          >
            <Icon name="filter" />
          </button>
        </>
      )}
      {usageText && (
        <span className="ck-usage" data-testid="task-usage">
          {usageText}
        </span>
      )}
      {status === 'working' && (
        <>
          <button type="button" className="ck-icon-button" title={paused ? 'Retomar Tarefa' : 'Pausar Tarefa'} onClick={togglePause}>
            <Icon name={paused ? 'play' : 'pause'} />
          </button>
          <button type="button" className="ck-icon-button ck-red" title="Abortar Tarefa" onClick={abort}>
            <Icon name="stop" />
          </button>
        </>
      )}
      <MaximiseButton maximised={maximised} onToggle={onToggleMaximise} />
      {status !== 'working' && (
        <button type="button" className="ck-icon-button" title="Fechar Janela do Agente" onClick={requestClose}>
          <Icon name="close" />
        </button>
      )}
    </>
  );

  return (
    <PaneFrame title={title} controls={controls} testId={`task-pane-${agent.id}`} className="ck-pane-task">
      {viewMode === 'friendly' && filterOpen && (
        <div className="ck-filter">
          <input
            autoFocus
            placeholder="Filtrar..."
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
          <button
            type="button"
            className="ck-icon-button"
            title="Fechar filtro"
            onClick={() => {
              setFilter('');
              setFilterOpen(false);
            }}
          >
            <Icon name="close" />
          </button>
        </div>
      )}
      <div className="ck-task-body">
        {/* The terminal stays mounted in both modes: it receives every byte either way. */}
        <div
          ref={terminalRef}
          className="ck-terminal"
          data-testid="task-terminal"
          style={viewMode === 'raw' ? undefined : { display: 'none' }}
        />
        {viewMode === 'friendly' && <ActivityView items={shown} cut={parsed.cut} autoScroll={autoScroll} />}
      </div>
      {confirming && (
        <ConfirmCloseAgent
          role={agent.role}
          onCancel={() => setConfirming(false)}
          onConfirm={(dontAskAgain) => {
            if (dontAskAgain) saveSkipConfirmClose(store, folder);
            void close();
          }}
        />
      )}
    </PaneFrame>
  );
}
