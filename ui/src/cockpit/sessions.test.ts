// The start-up and tear-down of interactive panes and the feed of task panes, against a
// scripted bridge and a terminal that records what it is given.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startInteractiveSession, type SessionTerminal } from './interactiveSession';
import { startTaskFeed, TASK_FAILURE_LINE, TASK_SUCCESS_LINE, type TaskStatus } from './taskFeed';
import { TerminalWriter } from './terminalWriter';
import { FakeBridge, settle } from '../bridge/fakeBridge';

const decoder = new TextDecoder();
const bytes = (s: string) => new TextEncoder().encode(s);
const now = (fn: () => void) => fn();

class RecordingTerminal implements SessionTerminal {
  rows = 24;
  cols = 80;
  written = '';
  disposed = false;
  fits = 0;
  /** What fitting measures: the container's size in cells. */
  measured = { rows: 30, cols: 100 };
  private dataHandlers: Array<(d: string) => void> = [];
  private resizeHandlers: Array<(s: { rows: number; cols: number }) => void> = [];

  write(data: string | Uint8Array, callback?: () => void) {
    this.written += typeof data === 'string' ? data : decoder.decode(data);
    callback?.();
  }
  onData(h: (d: string) => void) {
    this.dataHandlers.push(h);
    return { dispose: () => (this.dataHandlers = this.dataHandlers.filter((x) => x !== h)) };
  }
  onResize(h: (s: { rows: number; cols: number }) => void) {
    this.resizeHandlers.push(h);
    return { dispose: () => (this.resizeHandlers = this.resizeHandlers.filter((x) => x !== h)) };
  }
  fit() {
    this.fits++;
    this.rows = this.measured.rows;
    this.cols = this.measured.cols;
  }
  dispose() {
    this.disposed = true;
  }
  type(data: string) {
    for (const h of this.dataHandlers) h(data);
  }
  resize(rows: number, cols: number) {
    this.rows = rows;
    this.cols = cols;
    for (const h of this.resizeHandlers) h({ rows, cols });
  }
}

function interactive(overrides: { folder?: string; effort?: string; isPilot?: boolean; terminal?: RecordingTerminal | null } = {}) {
  const bridge = new FakeBridge();
  const terminal = overrides.terminal === undefined ? new RecordingTerminal() : overrides.terminal;
  const events: string[] = [];
  let observed: (() => void) | null = null;
  let disconnected = false;
  bridge.hold.add('spawn_agent');
  const session = startInteractiveSession({
    bridge,
    terminal,
    folder: overrides.folder ?? '/work/p',
    effort: overrides.effort ?? 'high',
    isPilot: overrides.isPilot ?? true,
    newPaneId: () => 'pane-1',
    observeResize: (cb) => {
      observed = cb;
      return () => (disconnected = true);
    },
    onPaneId: (id) => events.push(`pane ${id}`),
    onId: (id) => events.push(`id ${id}`),
    onExit: () => events.push('exit'),
    schedule: now,
  });
  return {
    bridge,
    terminal,
    events,
    session,
    containerResized: () => observed?.(),
    get disconnected() {
      return disconnected;
    },
  };
}

describe('starting an interactive terminal', () => {
  it('subscribes before the process exists, then starts it with the pane id', async () => {
    const t = interactive();
    await settle();
    expect(t.bridge.listenerCount('pty-output')).toBe(1);
    expect(t.bridge.listenerCount('pty-exit')).toBe(1);
    // Started at the size the pane measures, not at the terminal's default.
    expect(t.bridge.argsOf('spawn_agent')).toEqual([
      { folder: '/work/p', id: 'pane-1', effort: 'high', isPiloto: true, rows: 30, cols: 100 },
    ]);
    expect(t.events).toEqual(['pane pane-1']);
  });

  it.each([
    ['an extra pane', { isPilot: false }, { folder: '/work/p', id: 'pane-1', effort: 'high', rows: 30, cols: 100 }],
    ['no effort selected', { effort: '' }, { folder: '/work/p', id: 'pane-1', isPiloto: true, rows: 30, cols: 100 }],
    ['no folder', { folder: '' }, { folder: '.', id: 'pane-1', effort: 'high', isPiloto: true, rows: 30, cols: 100 }],
    ['no terminal', { terminal: null }, { folder: '/work/p', id: 'pane-1', effort: 'high', isPiloto: true }],
  ])('with %s', async (_name, overrides, args) => {
    const t = interactive(overrides);
    await settle();
    expect(t.bridge.argsOf('spawn_agent')).toEqual([args]);
  });

  it('shows output that comes before spawn_agent returns, for its own id only', async () => {
    const t = interactive();
    await settle();
    t.bridge.emit('pty-output', { id: 'pane-1', data: bytes('early ') });
    t.bridge.emit('pty-output', { id: 'someone-else', data: bytes('not mine') });
    t.bridge.emit('pty-output', { id: 'pane-1', data: [111, 107] }); // numbers, as JSON carries them
    expect(t.terminal!.written).toBe('early ok');
  });

  it('takes the returned id, reports it, sends the size, input and resizes', async () => {
    const t = interactive();
    await settle();
    t.bridge.resolveNext('spawn_agent', 'backend-7');
    await settle();
    expect(t.events).toEqual(['pane pane-1', 'id backend-7']);
    expect(t.session.currentId).toBe('backend-7');
    expect(t.bridge.argsOf('resize_agent')).toEqual([{ id: 'backend-7', rows: 30, cols: 100 }]);

    t.terminal!.type('ls\r');
    expect(t.bridge.argsOf('write_to_agent')).toEqual([{ id: 'backend-7', input: 'ls\r' }]);

    t.terminal!.measured = { rows: 40, cols: 120 };
    t.terminal!.resize(40, 120);
    t.containerResized();
    // Once before the start, once for the container's change.
    expect(t.terminal!.fits).toBe(2);
    expect(t.bridge.argsOf('resize_agent').slice(1)).toEqual([
      { id: 'backend-7', rows: 40, cols: 120 },
      { id: 'backend-7', rows: 40, cols: 120 },
    ]);

    t.bridge.emit('pty-output', { id: 'pane-1', data: bytes('old id') });
    t.bridge.emit('pty-output', { id: 'backend-7', data: bytes('new id') });
    expect(t.terminal!.written).toBe('new id');
  });

  it('keeps keystrokes in order: one write at a time, what is typed meanwhile goes next, together', async () => {
    const t = interactive();
    await settle();
    t.bridge.resolveNext('spawn_agent', 'b');
    await settle();
    t.bridge.hold.add('write_to_agent');
    for (const key of ['s', 'i', 'z', 'e', '\r']) t.terminal!.type(key);
    expect(t.bridge.argsOf('write_to_agent')).toEqual([{ id: 'b', input: 's' }]);
    t.bridge.rejectNext('write_to_agent', 'slow pipe'); // a failed write does not stop the rest
    await settle();
    expect(t.bridge.argsOf('write_to_agent')).toEqual([
      { id: 'b', input: 's' },
      { id: 'b', input: 'ize\r' },
    ]);
    expect(t.session.send('x')).toBe(true);
    t.bridge.resolveNext('write_to_agent', null);
    await settle();
    expect(t.bridge.argsOf('write_to_agent').at(-1)).toEqual({ id: 'b', input: 'x' });
  });

  it('keeps the pane id when spawn_agent returns nothing', async () => {
    const t = interactive();
    await settle();
    t.bridge.resolveNext('spawn_agent', '');
    await settle();
    expect(t.events).toEqual(['pane pane-1', 'id pane-1']);
  });

  it('an exit while spawn_agent is pending leaves the pane exited and its id alone', async () => {
    const t = interactive();
    await settle();
    t.bridge.emit('pty-exit', 'pane-1');
    t.bridge.resolveNext('spawn_agent', 'backend-7');
    await settle();
    expect(t.events).toEqual(['pane pane-1', 'id ', 'exit']);
    expect(t.session.currentId).toBe('');
    expect(t.bridge.argsOf('resize_agent')).toEqual([]);
    t.terminal!.type('x');
    expect(t.session.send('dropped ')).toBe(false);
    expect(t.bridge.argsOf('write_to_agent')).toEqual([]);
  });

  it('handles the exit once, by pane id or current id', async () => {
    const t = interactive();
    await settle();
    t.bridge.resolveNext('spawn_agent', 'backend-7');
    await settle();
    t.bridge.emit('pty-exit', 'other');
    t.bridge.emit('pty-exit', 'backend-7');
    t.bridge.emit('pty-exit', 'pane-1');
    expect(t.events).toEqual(['pane pane-1', 'id backend-7', 'id ', 'exit']);
  });

  it('a failed start shows the red line and exits', async () => {
    const t = interactive();
    await settle();
    t.bridge.rejectNext('spawn_agent', 'Caminho não permitido');
    await settle();
    expect(t.terminal!.written).toBe('\r\n\x1b[31mErro ao iniciar terminal PTY: Caminho não permitido\x1b[0m\r\n');
    expect(t.events).toEqual(['pane pane-1', 'id ', 'exit']);
  });

  it('starts the process even without a terminal', async () => {
    const t = interactive({ terminal: null });
    await settle();
    t.bridge.resolveNext('spawn_agent', 'b');
    await settle();
    expect(t.events).toEqual(['pane pane-1', 'id b']);
  });
});

describe('stopping an interactive terminal', () => {
  it('releases everything and kills the process', async () => {
    const t = interactive();
    await settle();
    t.bridge.resolveNext('spawn_agent', 'backend-7');
    await settle();
    t.session.stop();
    expect(t.disconnected).toBe(true);
    expect(t.bridge.listenerCount('pty-output')).toBe(0);
    expect(t.bridge.listenerCount('pty-exit')).toBe(0);
    expect(t.bridge.argsOf('kill_agent')).toEqual([{ id: 'backend-7' }]);
    expect(t.terminal!.disposed).toBe(true);
    t.bridge.emit('pty-exit', 'backend-7');
    expect(t.events).toEqual(['pane pane-1', 'id backend-7']);
  });

  it('kills the process that was still starting when the pane went away', async () => {
    const t = interactive();
    await settle();
    t.session.stop();
    t.bridge.resolveNext('spawn_agent', 'backend-7');
    await settle();
    expect(t.bridge.argsOf('kill_agent')).toEqual([{ id: 'pane-1' }, { id: 'backend-7' }]);
    expect(t.events).toEqual(['pane pane-1']);
  });

  it('does not start a process when stopped before the subscriptions were in place', async () => {
    const bridge = new FakeBridge();
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const slowBridge = {
      invoke: bridge.invoke,
      listen: async <T,>(event: string, h: (p: T) => void) => {
        await gate;
        return bridge.listen(event, h);
      },
    };
    const session = startInteractiveSession({
      bridge: slowBridge,
      terminal: new RecordingTerminal(),
      folder: '/p',
      effort: '',
      isPilot: false,
      onId: () => {},
      onExit: () => {},
    });
    session.stop();
    release();
    await settle();
    await settle();
    expect(bridge.argsOf('spawn_agent')).toEqual([]);
    expect(bridge.listenerCount('pty-output')).toBe(0);
    expect(bridge.listenerCount('pty-exit')).toBe(0);
  });

  it('ignores a failing kill', async () => {
    const t = interactive();
    t.bridge.answer('kill_agent', () => {
      throw new Error('Agent not found');
    });
    await settle();
    t.bridge.resolveNext('spawn_agent', 'b');
    await settle();
    expect(() => t.session.stop()).not.toThrow();
    await settle();
  });
});

describe('a task pane feed', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function feed(log: string | Error = '') {
    const bridge = new FakeBridge();
    bridge.hold.add('get_task_logs');
    const terminal = new RecordingTerminal();
    const texts: string[] = [];
    let status: TaskStatus = 'working';
    const usage: Array<[number, number]> = [];
    const f = startTaskFeed({
      bridge,
      id: 'task-1',
      terminal,
      onText: (t) => texts.push(t),
      onStatus: (update) => (status = update(status)),
      onUsage: (tokens, cost) => usage.push([tokens, cost]),
      schedule: now,
    });
    const answerLog = () =>
      log instanceof Error ? bridge.rejectNext('get_task_logs', log.message) : bridge.resolveNext('get_task_logs', log);
    return {
      bridge,
      terminal,
      texts,
      usage,
      feed: f,
      answerLog,
      get status() {
        return status;
      },
      set status(s: TaskStatus) {
        status = s;
      },
    };
  }

  it('writes a log fetched before any output, with CR LF line ends', async () => {
    const t = feed('a\nb\n');
    t.answerLog();
    await settle();
    expect(t.terminal.written).toBe('a\r\nb\r\n');
    expect(t.texts).toEqual(['a\nb\n']);
  });

  it('a log fetched after live output is merged into the text but not written again', async () => {
    const t = feed('line 1\nline 2\n');
    t.bridge.emit('task-output', { id: 'task-1', data: bytes('line 2\n') });
    t.answerLog();
    await settle();
    expect(t.terminal.written).toBe('line 2\n');
    expect(t.texts.at(-1)).toBe('line 1\nline 2\n');
    vi.advanceTimersByTime(500);
    expect(t.texts.at(-1)).toBe('line 1\nline 2\n');
  });

  it('a log that cannot be read leaves the live output alone', async () => {
    const t = feed(new Error('poisoned lock'));
    t.bridge.emit('task-output', { id: 'task-1', data: bytes('live') });
    t.answerLog();
    await settle();
    vi.advanceTimersByTime(200);
    expect(t.texts).toEqual(['live']);
  });

  it('takes output, end and usage of its own task only', () => {
    const t = feed();
    t.bridge.emit('task-output', { id: 'other', data: bytes('x') });
    t.bridge.emit('task-finished', { id: 'other', success: false });
    t.bridge.emit('token-usage', { id: 'other', tokens: 5, cost: 1 });
    vi.advanceTimersByTime(500);
    expect(t.terminal.written).toBe('');
    expect(t.texts).toEqual([]);
    expect(t.usage).toEqual([]);
  });

  it.each([
    ['working', 'working'],
    ['done', 'done'],
    ['failed', 'failed'],
  ] as const)('output keeps a %s task %s', (before, after) => {
    const t = feed();
    t.status = before;
    t.bridge.emit('task-output', { id: 'task-1', data: bytes('x') });
    expect(t.status).toBe(after);
  });

  it.each([
    [true, 'done', TASK_SUCCESS_LINE],
    [false, 'failed', TASK_FAILURE_LINE],
  ] as const)('task-finished success=%s: status %s and the end line, flushed at once', (success, status, line) => {
    const t = feed();
    t.bridge.emit('task-output', { id: 'task-1', data: bytes('work') });
    t.bridge.emit('task-finished', { id: 'task-1', success });
    expect(t.status).toBe(status);
    expect(t.terminal.written).toBe(`work${line}`);
    expect(t.texts).toEqual([`work${line}`]);
  });

  it('keeps the highest tokens and cost seen', () => {
    const t = feed();
    t.bridge.emit('token-usage', { id: 'task-1', tokens: 100, cost: 0.5 });
    t.bridge.emit('token-usage', { id: 'task-1', tokens: 80, cost: 0.4 });
    t.bridge.emit('token-usage', { id: 'task-1', tokens: 120, cost: 0.3 });
    expect(t.usage).toEqual([
      [100, 0.5],
      [120, 0.5],
    ]);
  });

  it('drops everything after it stopped', async () => {
    const t = feed('log');
    t.bridge.emit('task-output', { id: 'task-1', data: bytes('x') });
    t.feed.stop();
    t.answerLog();
    await settle();
    vi.advanceTimersByTime(500);
    t.bridge.emit('task-finished', { id: 'task-1', success: true });
    expect(t.texts).toEqual([]);
    expect(['task-output', 'task-finished', 'token-usage'].map((e) => t.bridge.listenerCount(e))).toEqual([0, 0, 0]);
  });
});

describe('terminal writes', () => {
  it('joins chunks that arrive together and waits for the terminal before the next batch', () => {
    const writes: Array<{ data: string; done: () => void }> = [];
    const scheduled: Array<() => void> = [];
    const writer = new TerminalWriter(
      { write: (d, cb) => writes.push({ data: typeof d === 'string' ? d : decoder.decode(d), done: cb ?? (() => {}) }) },
      { schedule: (fn) => scheduled.push(fn), maxBatch: 6 },
    );
    writer.write(bytes('ab'));
    writer.write(bytes('cd'));
    writer.write('ef');
    writer.write(bytes('gh'));
    scheduled.shift()!();
    expect(writes.map((w) => w.data)).toEqual(['abcd']);
    writer.write(bytes('ij'));
    expect(scheduled).toHaveLength(0); // busy until the terminal calls back
    expect(writes).toHaveLength(1);
    writes[0]!.done(); // the next batch follows at once
    expect(writes.map((w) => w.data)).toEqual(['abcd', 'ef']);
    writes[1]!.done();
    expect(writer.idle).toBe(false);
    writes[2]!.done();
    expect(writes.map((w) => w.data)).toEqual(['abcd', 'ef', 'ghij']);
    expect(writer.idle).toBe(true);
    expect(scheduled).toHaveLength(0);
  });

  it('writes a chunk larger than a batch on its own, in order', () => {
    const out: string[] = [];
    const writer = new TerminalWriter(
      { write: (d, cb) => (out.push(typeof d === 'string' ? d : decoder.decode(d)), cb?.()) },
      { schedule: now, maxBatch: 4 },
    );
    writer.write(bytes('123456'));
    writer.write(bytes('78'));
    expect(out.join('')).toBe('12345678');
  });

  it('drains a long backlog to a terminal that answers at once without deep recursion', () => {
    let total = 0;
    const writer = new TerminalWriter({ write: (d, cb) => ((total += d.length), cb?.()) }, { schedule: now, maxBatch: 1 });
    const scheduled: Array<() => void> = [];
    const slow = new TerminalWriter({ write: (d, cb) => ((total += d.length), cb?.()) }, { schedule: (fn) => scheduled.push(fn), maxBatch: 1 });
    for (let i = 0; i < 50_000; i++) slow.write(bytes('x'));
    scheduled.shift()!();
    writer.write(bytes('y'));
    expect(total).toBe(50_001);
  });
});
