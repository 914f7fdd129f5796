import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BridgeClient, BridgeError, LOST_REPLY_MESSAGE, type BridgeStatus, type SocketLike } from './client';

const CONNECTING = 0;
const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

interface Frame {
  id: number;
  cmd: string;
  args: unknown;
}

// Behaves like a browser WebSocket where it matters here: send() throws unless the socket
// is open, and close() only starts the closing handshake — onclose comes later, from
// whoever plays the server (the test, through drop()).
class FakeSocket implements SocketLike {
  readyState = CONNECTING;
  closeCalls = 0;
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  private readonly sent: string[] = [];

  send(data: string): void {
    if (this.readyState !== OPEN) throw new Error(`send() with readyState ${this.readyState}`);
    this.sent.push(data);
  }

  close(): void {
    this.closeCalls++;
    if (this.readyState !== CLOSED) this.readyState = CLOSING;
  }

  open(): void {
    this.readyState = OPEN;
    this.onopen?.({});
  }

  drop(): void {
    this.readyState = CLOSED;
    this.onerror?.({});
    this.onclose?.({});
  }

  deliver(message: unknown): void {
    if (message instanceof ArrayBuffer) {
      this.onmessage?.({ data: message });
      return;
    }
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }

  frames(): Frame[] {
    return this.sent.map((text) => JSON.parse(text) as Frame);
  }

  frame(cmd: string): Frame {
    const found = this.frames().find((f) => f.cmd === cmd);
    if (!found) throw new Error(`no frame for ${cmd} was sent`);
    return found;
  }
}

const MIN_DELAY = 100;
const MAX_DELAY = 1000;

function harness() {
  const sockets: FakeSocket[] = [];
  const urls: string[] = [];
  const client = new BridgeClient(
    'ws://127.0.0.1:9/bridge',
    (url) => {
      urls.push(url);
      const socket = new FakeSocket();
      sockets.push(socket);
      return socket;
    },
    { minDelayMs: MIN_DELAY, maxDelayMs: MAX_DELAY },
  );
  const statuses: BridgeStatus[] = [];
  client.onStatus((s) => statuses.push(s));
  const latest = (): FakeSocket => {
    const socket = sockets[sockets.length - 1];
    if (!socket) throw new Error('no socket was created');
    return socket;
  };
  /** Connects and opens a socket, as a page does at start-up. */
  const connected = (): FakeSocket => {
    client.connect();
    const socket = latest();
    socket.open();
    return socket;
  };
  return { client, sockets, urls, statuses, latest, connected };
}

type Settled = { state: 'pending' } | { state: 'resolved'; value: unknown } | { state: 'rejected'; error: unknown };

/** Lets a test look at a promise's outcome without awaiting it (and without unhandled rejections). */
function track(promise: Promise<unknown>): { readonly now: Settled } {
  let now: Settled = { state: 'pending' };
  promise.then(
    (value) => (now = { state: 'resolved', value }),
    (error: unknown) => (now = { state: 'rejected', error }),
  );
  return {
    get now() {
      return now;
    },
  };
}

const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

describe('replies', () => {
  it('are matched to their calls by id, whatever order they arrive in', async () => {
    const { client, connected } = harness();
    const socket = connected();
    const a = client.call('first', { n: 1 });
    const b = client.call('second', { n: 2 });
    const c = client.call('third');

    const frames = socket.frames();
    expect(frames.map((f) => f.cmd)).toEqual(['first', 'second', 'third']);
    expect(new Set(frames.map((f) => f.id)).size).toBe(3);
    expect(socket.frame('first').args).toEqual({ n: 1 });
    expect(socket.frame('third').args).toEqual({});

    socket.deliver({ id: socket.frame('third').id, ok: true, value: 'C' });
    socket.deliver({ id: socket.frame('first').id, ok: true, value: { rows: 1 } });
    socket.deliver({ id: socket.frame('second').id, ok: true, value: 0 });

    await expect(a).resolves.toEqual({ rows: 1 });
    await expect(b).resolves.toBe(0);
    await expect(c).resolves.toBe('C');
  });

  it("reject with the back end's error text", async () => {
    const { client, connected } = harness();
    const socket = connected();
    const failing = client.call('nope');
    const fine = client.call('fine');
    socket.deliver({ id: socket.frame('nope').id, ok: false, error: 'comando desconhecido: `nope`' });
    socket.deliver({ id: socket.frame('fine').id, ok: true, value: null });

    const error = await failing.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeError);
    expect((error as Error).message).toBe('comando desconhecido: `nope`');
    await expect(fine).resolves.toBeNull();
  });

  it('are not disturbed by frames that answer nothing', async () => {
    const { client, connected } = harness();
    const socket = connected();
    const call = track(client.call('slow'));
    const { id } = socket.frame('slow');

    socket.deliver('not json {');
    socket.deliver('null');
    socket.deliver({ id: id + 1000, ok: true, value: 'for nobody' });
    socket.deliver({ id: String(id), ok: true, value: 'id as text' });
    socket.onmessage?.({ data: new ArrayBuffer(4) });
    await flush();
    expect(call.now.state).toBe('pending');

    socket.deliver({ id, ok: true, value: 'mine' });
    socket.deliver({ id, ok: false, error: 'late duplicate' });
    await flush();
    expect(call.now).toEqual({ state: 'resolved', value: 'mine' });
  });
});

describe('events', () => {
  afterEach(() => vi.restoreAllMocks());

  it('reach every listener even when one of them throws', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { client, connected } = harness();
    const socket = connected();
    const seen: string[] = [];
    client.listen('agent:output', () => {
      throw new Error('faulty view');
    });
    client.listen('agent:output', (p) => seen.push(`a:${JSON.stringify(p)}`));
    client.listen('agent:output', (p) => seen.push(`b:${JSON.stringify(p)}`));
    client.listen('other', (p) => seen.push(`other:${JSON.stringify(p)}`));

    socket.deliver({ event: 'agent:output', payload: { line: 'hi' } });
    socket.deliver({ event: 'agent:output', payload: 2 });

    expect(seen).toEqual(['a:{"line":"hi"}', 'b:{"line":"hi"}', 'a:2', 'b:2']);
    expect(errors).toHaveBeenCalledTimes(2);
  });

  it('decode binary byte-stream frames into { id, data } for their listeners', () => {
    const { client, connected } = harness();
    const socket = connected();
    const seen: { id: string; data: number[] }[] = [];
    client.listen('pty-output', (p) => {
      const { id, data } = p as { id: string; data: Uint8Array };
      seen.push({ id, data: [...data] });
    });
    const encode = (event: string, id: string, data: number[]): ArrayBuffer => {
      const name = new TextEncoder().encode(event);
      const idBytes = new TextEncoder().encode(id);
      const frame = new Uint8Array([name.length, ...name, idBytes.length >> 8, idBytes.length & 0xff, ...idBytes, ...data]);
      return frame.buffer;
    };
    socket.deliver(encode('pty-output', 'agente-ção', [27, 91, 0, 255]));
    socket.deliver(encode('pty-output', 'x', []));
    socket.deliver(new Uint8Array([9, 1]).buffer); // truncated: ignored

    expect(seen).toEqual([
      { id: 'agente-ção', data: [27, 91, 0, 255] },
      { id: 'x', data: [] },
    ]);
  });

  it('stop reaching a listener once it unlistens, and only that one', () => {
    const { client, connected } = harness();
    const socket = connected();
    const seen: string[] = [];
    const stopA = client.listen('tick', (p) => seen.push(`a${String(p)}`));
    client.listen('tick', (p) => seen.push(`b${String(p)}`));

    socket.deliver({ event: 'tick', payload: 1 });
    stopA();
    stopA();
    socket.deliver({ event: 'tick', payload: 2 });

    expect(seen).toEqual(['a1', 'b1', 'b2']);
  });
});

describe('connection', () => {
  // Only the timers the client uses; setImmediate stays real so flush() still works.
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('sends calls made before the socket opens once it opens, in order', async () => {
    const { client, sockets, urls, statuses, latest } = harness();
    const first = client.call('first', { n: 1 }); // connects on its own
    const second = client.call('second');
    expect(sockets).toHaveLength(1);
    expect(urls).toEqual(['ws://127.0.0.1:9/bridge']);
    expect(client.status).toBe('connecting');

    const socket = latest();
    socket.open();
    expect(socket.frames().map((f) => [f.cmd, f.args])).toEqual([
      ['first', { n: 1 }],
      ['second', {}],
    ]);
    expect(statuses).toEqual(['connecting', 'connected']);

    socket.deliver({ id: socket.frame('second').id, ok: true, value: 2 });
    socket.deliver({ id: socket.frame('first').id, ok: true, value: 1 });
    await expect(first).resolves.toBe(1);
    await expect(second).resolves.toBe(2);
  });

  it('rejects calls in flight when the socket drops, keeps queued ones and sends them after reconnecting', async () => {
    const { client, sockets, statuses, connected } = harness();
    const socket = connected();
    const inFlight = track(client.call('in_flight'));

    // The server has begun closing; a call made now cannot be sent on this socket.
    socket.readyState = CLOSING;
    const queued = track(client.call('queued', { keep: true }));
    socket.drop();
    await flush();

    expect(inFlight.now.state).toBe('rejected');
    const lost = (inFlight.now as { error: unknown }).error;
    expect(lost).toBeInstanceOf(BridgeError);
    expect((lost as Error).message).toBe(LOST_REPLY_MESSAGE);
    expect(queued.now.state).toBe('pending');
    expect(client.status).toBe('disconnected');

    vi.advanceTimersByTime(MIN_DELAY);
    expect(sockets).toHaveLength(2);
    const again = sockets[1] as FakeSocket;
    again.open();
    expect(again.frames().map((f) => [f.cmd, f.args])).toEqual([['queued', { keep: true }]]);
    again.deliver({ id: again.frame('queued').id, ok: true, value: 'done' });
    await flush();

    expect(queued.now).toEqual({ state: 'resolved', value: 'done' });
    expect(statuses).toEqual(['connecting', 'connected', 'disconnected', 'connecting', 'connected']);
  });

  it('doubles the reconnection delay up to the maximum and starts over after a successful open', () => {
    const { client, sockets, latest } = harness();
    client.connect();

    const expectReconnectAfter = (ms: number) => {
      const before = sockets.length;
      latest().drop();
      vi.advanceTimersByTime(ms - 1);
      expect(sockets.length, `no new attempt before ${ms} ms`).toBe(before);
      vi.advanceTimersByTime(1);
      expect(sockets.length, `a new attempt at ${ms} ms`).toBe(before + 1);
    };

    // The back end is not there: each attempt fails without opening.
    expectReconnectAfter(100);
    expectReconnectAfter(200);
    expectReconnectAfter(400);
    expectReconnectAfter(800);
    expectReconnectAfter(1000);
    expectReconnectAfter(1000);

    // It comes up; a later drop starts again from the shortest delay.
    latest().open();
    expectReconnectAfter(100);
    expectReconnectAfter(200);
  });

  it('close() fails pending calls and no reconnection follows', async () => {
    const { client, sockets, connected } = harness();
    const socket = connected();
    const pending = track(client.call('in_flight'));

    client.close();
    expect(socket.closeCalls).toBe(1);
    socket.drop(); // the closing handshake ends a little later
    await flush();
    expect(pending.now.state).toBe('rejected');
    expect(client.status).toBe('disconnected');

    vi.advanceTimersByTime(10 * MAX_DELAY);
    client.connect();
    expect(sockets).toHaveLength(1);
  });

  it('close() while waiting to reconnect cancels the attempt', () => {
    const { client, sockets, connected } = harness();
    connected().drop();
    client.close();
    vi.advanceTimersByTime(10 * MAX_DELAY);
    expect(sockets).toHaveLength(1);
  });

  it('close() makes later calls fail instead of waiting forever', async () => {
    const { client, sockets, connected } = harness();
    connected();
    client.close();

    const late = track(client.call('after_close'));
    await flush();
    expect(late.now.state).toBe('rejected');
    expect(sockets).toHaveLength(1);
  });
});
