import { useEffect, useRef, useState, type DragEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { droppedFilePath, TERMINAL_DROP_TOAST, terminalDropText } from './dropPaths';
import { startInteractiveSession, type InteractiveSession } from './interactiveSession';
import { pageBridge } from '../bridge/pageBridge';
import type { CockpitToast } from './types';
import { createXterm, observeSize, type XtermPane } from './xterm';

export interface InteractiveTerminalProps {
  /** The project folder the process starts in; "." is sent when empty. A change starts a new process. */
  folder: string;
  /** The selected effort, sent when not empty. Read at each start; a change alone restarts nothing. */
  effort: string;
  /** Starts the pilot (with its directive) instead of a plain agent. */
  isPilot: boolean;
  /** Raising it disposes the terminal, kills the process and starts both afresh. */
  restartKey: number;
  /** The back-end id once known; "" after the process ended. */
  onIdChange: (id: string) => void;
  /** The process ended (or could not start). */
  onExit: () => void;
  onToast: CockpitToast;
  /** Whether the pane is on screen; becoming visible refits the terminal. */
  visible?: boolean;
  bridge?: BridgePort;
}

/**
 * A terminal running an interactive agent in a pseudo-terminal of the back end. The
 * container is tagged with the process's id (`data-agent-id`, "piloto" while none is known)
 * so that window-level file drops can find their target; files dropped on it are typed in.
 */
export function InteractiveTerminal(props: InteractiveTerminalProps) {
  const { folder, isPilot, restartKey, visible = true } = props;
  const bridge = props.bridge ?? pageBridge;
  const containerRef = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<InteractiveSession | null>(null);
  const paneRef = useRef<XtermPane | null>(null);
  const [agentId, setAgentId] = useState('');
  // The latest callbacks and effort, read when they are needed rather than restarting.
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    let pane: XtermPane | null = null;
    try {
      pane = createXterm(container, 'interactive');
    } catch (err) {
      console.error('could not create the terminal; the process starts without one', err);
    }
    paneRef.current = pane;
    setAgentId('');
    const session = startInteractiveSession({
      bridge,
      terminal: pane,
      folder,
      effort: latest.current.effort,
      isPilot,
      observeResize: (onResize) => observeSize(container, onResize),
      onId: (id) => {
        setAgentId(id);
        latest.current.onIdChange(id);
      },
      onExit: () => latest.current.onExit(),
    });
    sessionRef.current = session;
    return () => {
      sessionRef.current = null;
      paneRef.current = null;
      session.stop();
    };
  }, [bridge, folder, isPilot, restartKey]);

  useEffect(() => {
    if (visible) paneRef.current?.fit();
  }, [visible]);

  const onDragOver = (e: DragEvent) => {
    if (e.dataTransfer.types.includes('Files')) {
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    }
  };
  const onDrop = (e: DragEvent) => {
    const files = Array.from(e.dataTransfer.files);
    if (files.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (sessionRef.current?.send(terminalDropText(files.map(droppedFilePath)))) {
      latest.current.onToast('success', TERMINAL_DROP_TOAST);
    }
  };

  return (
    <div
      ref={containerRef}
      className="ck-terminal"
      data-agent-id={agentId || 'piloto'}
      data-testid={isPilot ? 'pilot-terminal' : 'extra-terminal'}
      onDragOver={onDragOver}
      onDrop={onDrop}
    />
  );
}
