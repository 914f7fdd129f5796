// What a task pane receives about its agent: the stored log, the live output, the end and
// the token usage. Free of React so that the orderings between the log fetch and live
// output can be tested. Live output goes through a frame feed: the listener only keeps each
// chunk, and once per frame the chunks are decoded together, the terminal gets one write
// and the text for the cards takes the same decoded text.
import type { BridgePort, Unlisten } from '../bridge/port';
import { outputBytes } from './cockpitBridge';
import { FrameFeed, type Schedule } from './frameFeed';
import { TaskText, toCrLf, type Timers } from './taskText';
import type { WritableTerminal } from './terminalWriter';

export type TaskStatus = 'working' | 'done' | 'failed';

export const TASK_SUCCESS_LINE = '\r\n\x1b[32m✔ Tarefa concluída com sucesso.\x1b[0m\r\n';
export const TASK_FAILURE_LINE = '\r\n\x1b[31m✖ Tarefa encerrada com falha.\x1b[0m\r\n';

/** A record's status as the pane shows it: anything but working and done counts as failed. */
export function displayedStatus(status: string): TaskStatus {
  return status === 'working' || status === 'done' ? status : 'failed';
}

export interface TaskFeedOptions {
  bridge: BridgePort;
  id: string;
  /** Null while the pane has no terminal; the text is kept all the same. */
  terminal: WritableTerminal | null;
  /** The text changed (at most once per flush interval while output streams). */
  onText: (text: string, cut: number) => void;
  /** The status an event implies. */
  onStatus: (update: (previous: TaskStatus) => TaskStatus) => void;
  /** Highest tokens and cost seen. */
  onUsage: (tokens: number, cost: number) => void;
  /** The task finished and the terminal has taken in all of its output. */
  onComplete?: () => void;
  timers?: Timers;
  /** When a frame's work runs: the next display frame by default. */
  schedule?: Schedule;
}

export interface TaskFeed {
  /** Everything written so far has been parsed by the terminal and the text flushed. */
  whenDrained(): Promise<void>;
  /** The terminal has caught up with the output received so far (or the feed stopped). */
  whenCaughtUp(): Promise<void>;
  stop(): void;
}

export function startTaskFeed(options: TaskFeedOptions): TaskFeed {
  const { bridge, id } = options;
  let stopped = false;
  let liveSeen = false;
  let workingReported = false;
  let tokens = 0;
  let cost = 0;
  const text = new TaskText({
    onChange: (value) => {
      if (!stopped) options.onText(value, text.cut);
    },
    ...(options.timers ? { timers: options.timers } : {}),
  });
  const feed = new FrameFeed({
    terminal: options.terminal,
    onText: (value) => text.pushText(value),
    ...(options.schedule ? { schedule: options.schedule } : {}),
  });
  const unlisteners: Unlisten[] = [];

  const keep = (un: Unlisten | Promise<Unlisten>) => {
    if (typeof un === 'function') unlisteners.push(un);
    else
      un.then((u) => (stopped ? u() : unlisteners.push(u))).catch((err) =>
        console.error('task pane subscription failed', err),
      );
  };

  keep(
    bridge.listen('task-output', (payload) => {
      if (stopped || !payload || payload.id !== id) return;
      liveSeen = true;
      feed.pushBytes(outputBytes(payload.data));
      // Output never moves a finished task back to working, so once is enough: a burst of
      // chunks must not turn into as many state updates.
      if (!workingReported) {
        workingReported = true;
        options.onStatus((s) => (s === 'done' || s === 'failed' ? s : 'working'));
      }
    }),
  );
  keep(
    bridge.listen('task-finished', (payload) => {
      if (stopped || !payload || payload.id !== id) return;
      const line = payload.success ? TASK_SUCCESS_LINE : TASK_FAILURE_LINE;
      options.onStatus(() => (payload.success ? 'done' : 'failed'));
      // After all of the output, in the terminal and in the text, which shows it at once.
      feed.pushText(line, true);
      text.flush();
      if (options.onComplete) {
        const done = options.onComplete;
        void feed.whenIdle().then(() => {
          if (!stopped) done();
        });
      }
    }),
  );
  keep(
    bridge.listen('token-usage', (payload) => {
      if (stopped || !payload || payload.id !== id) return;
      const t = Number(payload.tokens);
      const c = Number(payload.cost);
      const nextTokens = Number.isFinite(t) ? Math.max(tokens, t) : tokens;
      const nextCost = Number.isFinite(c) ? Math.max(cost, c) : cost;
      if (nextTokens === tokens && nextCost === cost) return;
      tokens = nextTokens;
      cost = nextCost;
      options.onUsage(tokens, cost);
    }),
  );

  bridge
    .invoke('get_task_logs', { id })
    .then((log) => {
      if (stopped || typeof log !== 'string' || !log) return;
      // Output that came live is already on the screen; the log only completes the text.
      if (!liveSeen) feed.writeToTerminal(toCrLf(log));
      feed.flush();
      text.mergeFetched(log);
    })
    .catch(() => {
      // a log that cannot be read leaves the pane with the live output alone
    });

  return {
    async whenDrained() {
      feed.flush();
      text.flush();
      await feed.whenIdle();
    },
    whenCaughtUp() {
      return feed.whenIdle();
    },
    stop() {
      if (stopped) return;
      stopped = true;
      text.dispose();
      feed.dispose();
      for (const un of unlisteners.splice(0)) un();
    },
  };
}
