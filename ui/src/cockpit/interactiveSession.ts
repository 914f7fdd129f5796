// One run of an interactive terminal pane (the pilot or an extra pane): subscriptions
// first, then the process, then input, sizes and exit, and a clean-up that leaves nothing
// behind. Free of React so that every ordering of events can be tested.
import { errorText } from '../common/errors';
import type { BridgePort, Unlisten } from '../bridge/port';
import { outputBytes } from './cockpitBridge';
import { newPaneId as defaultPaneId } from './paneId';
import { TerminalWriter } from './terminalWriter';

export interface Disposable {
  dispose(): void;
}

/** The terminal as the session needs it (the xterm.js adaptor provides it). */
export interface SessionTerminal {
  readonly rows: number;
  readonly cols: number;
  write(data: string | Uint8Array, callback?: () => void): void;
  onData(handler: (data: string) => void): Disposable;
  onResize(handler: (size: { rows: number; cols: number }) => void): Disposable;
  /** Fits the terminal to its container. */
  fit(): void;
  dispose(): void;
}

export interface InteractiveSessionOptions {
  bridge: BridgePort;
  /** Null when the terminal could not be created: the process starts all the same. */
  terminal: SessionTerminal | null;
  /** The project folder; "." when there is none. */
  folder: string;
  /** The selected effort; not sent when empty. */
  effort: string;
  isPilot: boolean;
  newPaneId?: () => string;
  /** Watches the terminal's container and calls back on every size change; returns the disconnect. */
  observeResize?: (onResize: () => void) => () => void;
  /** Called with the locally made pane id, before the process exists. */
  onPaneId?: (paneId: string) => void;
  /** Called with the back-end id once known, and with "" after the process ended. */
  onId: (id: string) => void;
  onExit: () => void;
  /** Schedules terminal writes (tests pass a synchronous one). */
  schedule?: (fn: () => void) => void;
}

export interface InteractiveSession {
  /** The id output is taken from and input sent to; "" once the process ended. */
  readonly currentId: string;
  /** Types `text` into the process, after any input still on its way; false when there is no process. */
  send(text: string): boolean;
  /** Stops everything: observer, subscriptions, the process and the terminal. Idempotent. */
  stop(): void;
}

export const START_FAILURE_PREFIX = 'Erro ao iniciar terminal PTY: ';

const ignore = () => {};

export function startInteractiveSession(options: InteractiveSessionOptions): InteractiveSession {
  const { bridge, terminal } = options;
  const writer = terminal ? new TerminalWriter(terminal, options.schedule ? { schedule: options.schedule } : {}) : null;
  const paneId = (options.newPaneId ?? defaultPaneId)();
  let currentId = paneId;
  let stopped = false;
  let exited = false;
  let unlisteners: Unlisten[] = [];
  let disconnectObserver: (() => void) | null = null;
  const terminalHooks: Disposable[] = [];

  const call = (p: Promise<unknown>) => p.catch(ignore);

  // The back end runs writes concurrently, so two writes in flight may reach the terminal
  // in either order. One write at a time keeps keystrokes in order; what is typed meanwhile
  // goes out together with the next one.
  let inputInFlight = false;
  let queuedInput = '';
  const flushInput = () => {
    if (inputInFlight || !queuedInput || !currentId || stopped) return;
    const input = queuedInput;
    queuedInput = '';
    inputInFlight = true;
    bridge
      .invoke('write_to_agent', { id: currentId, input })
      .catch(ignore)
      .finally(() => {
        inputInFlight = false;
        flushInput();
      });
  };
  const send = (text: string): boolean => {
    if (!currentId || stopped || exited) return false;
    queuedInput += text;
    flushInput();
    return true;
  };

  const handleExit = () => {
    if (exited || stopped) return;
    exited = true;
    currentId = '';
    options.onId('');
    options.onExit();
  };

  const sendSize = () => {
    if (!terminal || !currentId || stopped) return;
    const { rows, cols } = terminal;
    if (rows > 0 && cols > 0) call(bridge.invoke('resize_agent', { id: currentId, rows, cols }));
  };

  const run = async () => {
    options.onPaneId?.(paneId);

    // Subscribed before the process exists, so that none of its first output is lost.
    const subscriptions = await Promise.all([
      bridge.listen('pty-output', (payload) => {
        if (stopped || !payload || payload.id !== currentId || currentId === '') return;
        writer?.write(outputBytes(payload.data));
      }),
      bridge.listen('pty-exit', (id) => {
        if (stopped) return;
        if (id === paneId || (currentId !== '' && id === currentId)) handleExit();
      }),
    ]);
    unlisteners = subscriptions;
    if (stopped) {
      for (const un of subscriptions) un();
      unlisteners = [];
      return;
    }

    // Measured now, as late as possible, so that the process starts at the size it is
    // shown at and its first screen is not drawn for a width it never had.
    terminal?.fit();
    const size = terminal && terminal.rows > 0 && terminal.cols > 0 ? { rows: terminal.rows, cols: terminal.cols } : {};
    let spawned: string;
    try {
      const result = await bridge.invoke('spawn_agent', {
        folder: options.folder || '.',
        id: paneId,
        ...(options.effort ? { effort: options.effort } : {}),
        ...(options.isPilot ? { isPiloto: true } : {}),
        ...size,
      });
      spawned = typeof result === 'string' && result ? result : paneId;
    } catch (err) {
      if (stopped) return;
      writer?.write(`\r\n\x1b[31m${START_FAILURE_PREFIX}${errorText(err)}\x1b[0m\r\n`);
      handleExit();
      return;
    }
    if (stopped) {
      // The pane went away while its process was starting: the process must not outlive it.
      call(bridge.invoke('kill_agent', { id: spawned }));
      return;
    }
    if (exited) return;
    currentId = spawned;
    options.onId(spawned);

    if (terminal) {
      sendSize();
      terminalHooks.push(
        terminal.onData((data) => {
          send(data);
        }),
        terminal.onResize(({ rows, cols }) => {
          if (currentId && rows > 0 && cols > 0) call(bridge.invoke('resize_agent', { id: currentId, rows, cols }));
        }),
      );
    }
    if (options.observeResize) {
      disconnectObserver = options.observeResize(() => {
        if (stopped) return;
        terminal?.fit();
        sendSize();
      });
    }
  };

  run().catch((err) => console.error('terminal pane failed to start', err));

  return {
    get currentId() {
      return currentId;
    },
    send,
    stop() {
      if (stopped) return;
      stopped = true;
      disconnectObserver?.();
      disconnectObserver = null;
      for (const un of unlisteners) un();
      unlisteners = [];
      for (const hook of terminalHooks) hook.dispose();
      if (currentId) call(bridge.invoke('kill_agent', { id: currentId }));
      writer?.dispose();
      try {
        terminal?.dispose();
      } catch (err) {
        console.error('terminal dispose failed', err);
      }
    },
  };
}
