// The page's side of the command bridge: one WebSocket to the back end, calls matched to
// replies by id, events fanned out to listeners, and reconnection when the socket drops.

export type BridgeStatus = 'connecting' | 'connected' | 'disconnected';

/** The part of a WebSocket the client uses; lets tests supply their own. */
export interface SocketLike {
  readonly readyState: number;
  binaryType?: string;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

export const LOST_REPLY_MESSAGE = 'A conexão com o back end caiu antes da resposta.';

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: BridgeError) => void;
}

interface Queued {
  id: number;
  frame: string;
}

const OPEN = 1;

export interface BridgeOptions {
  /** First reconnection delay; doubles after each failed attempt. */
  minDelayMs?: number;
  maxDelayMs?: number;
}

export class BridgeClient {
  private socket: SocketLike | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly queue: Queued[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly statusListeners = new Set<(status: BridgeStatus) => void>();
  private currentStatus: BridgeStatus = 'disconnected';
  private delayMs: number;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;
  private readonly minDelayMs: number;
  private readonly maxDelayMs: number;

  constructor(
    private readonly url: string,
    private readonly createSocket: SocketFactory = (u) => new WebSocket(u) as unknown as SocketLike,
    options: BridgeOptions = {},
  ) {
    this.minDelayMs = options.minDelayMs ?? 250;
    this.maxDelayMs = options.maxDelayMs ?? 5000;
    this.delayMs = this.minDelayMs;
  }

  get status(): BridgeStatus {
    return this.currentStatus;
  }

  connect(): void {
    if (this.socket || this.closed) return;
    this.setStatus('connecting');
    const socket = this.createSocket(this.url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => {
      this.delayMs = this.minDelayMs;
      this.setStatus('connected');
      for (const { frame } of this.queue.splice(0)) socket.send(frame);
    };
    socket.onmessage = (ev) => {
      if (typeof ev.data === 'string') this.receive(ev.data);
      else if (ev.data instanceof ArrayBuffer) this.receiveBinary(new Uint8Array(ev.data));
    };
    socket.onerror = () => {
      // onclose follows and does the work.
    };
    socket.onclose = () => this.dropped(socket);
  }

  /** Sends a command; settles with its value, or rejects with the back end's error text. */
  call(cmd: string, args: object = {}): Promise<unknown> {
    const id = this.nextId++;
    const frame = JSON.stringify({ id, cmd, args });
    return new Promise((resolve, reject) => {
      if (this.closed) {
        // No connection follows close(); left queued, the call would never settle.
        reject(new BridgeError(LOST_REPLY_MESSAGE));
        return;
      }
      this.pending.set(id, { resolve, reject });
      if (this.socket && this.socket.readyState === OPEN) {
        this.socket.send(frame);
      } else {
        // Sent as soon as the connection opens; nothing is lost across a reconnection.
        this.queue.push({ id, frame });
        this.connect();
      }
    });
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  onStatus(handler: (status: BridgeStatus) => void): () => void {
    this.statusListeners.add(handler);
    return () => {
      this.statusListeners.delete(handler);
    };
  }

  /** Closes for good: pending calls fail and no reconnection follows. */
  close(): void {
    this.closed = true;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    const socket = this.socket;
    this.socket = null;
    socket?.close();
    this.queue.length = 0;
    this.failAll(this.pending.keys());
    this.setStatus('disconnected');
  }

  private receive(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof message !== 'object' || message === null) return;
    const m = message as Record<string, unknown>;
    if (typeof m.event === 'string') {
      this.dispatch(m.event, m.payload);
      return;
    }
    if (typeof m.id !== 'number') return;
    const pending = this.pending.get(m.id);
    if (!pending) return;
    this.pending.delete(m.id);
    if (m.ok === true) pending.resolve(m.value ?? null);
    else pending.reject(new BridgeError(typeof m.error === 'string' ? m.error : String(m.error)));
  }

  /**
   * Byte-stream events (terminal output) arrive as binary frames: one byte with the event
   * name's length, the name, two bytes (big-endian) with the id's length, the id, then the
   * data. Listeners receive `{ id, data }` with `data` as a Uint8Array.
   */
  private receiveBinary(frame: Uint8Array): void {
    if (frame.length < 3) return;
    const nameLength = frame[0]!;
    const at = 1 + nameLength;
    if (frame.length < at + 2) return;
    const idLength = (frame[at]! << 8) | frame[at + 1]!;
    const dataStart = at + 2 + idLength;
    if (frame.length < dataStart) return;
    const decoder = new TextDecoder();
    const event = decoder.decode(frame.subarray(1, at));
    const id = decoder.decode(frame.subarray(at + 2, dataStart));
    this.dispatch(event, { id, data: frame.subarray(dataStart) });
  }

  private dispatch(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (err) {
        // One faulty listener must not starve the others.
        console.error(`listener of ${event} failed`, err);
      }
    }
  }

  private dropped(socket: SocketLike): void {
    if (this.socket !== socket) return;
    this.socket = null;
    // Calls that were already sent may or may not have run; the caller must know.
    const queued = new Set(this.queue.map((q) => q.id));
    this.failAll([...this.pending.keys()].filter((id) => !queued.has(id)));
    if (this.closed) return;
    this.setStatus('disconnected');
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, this.delayMs);
    this.delayMs = Math.min(this.delayMs * 2, this.maxDelayMs);
  }

  private failAll(ids: Iterable<number>): void {
    for (const id of [...ids]) {
      const pending = this.pending.get(id);
      this.pending.delete(id);
      pending?.reject(new BridgeError(LOST_REPLY_MESSAGE));
    }
  }

  private setStatus(status: BridgeStatus): void {
    if (status === this.currentStatus) return;
    this.currentStatus = status;
    for (const handler of [...this.statusListeners]) handler(status);
  }
}
