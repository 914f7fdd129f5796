// Feeds a terminal from a stream of chunks. Chunks that arrive close together are joined
// into one write, and the next write waits until the terminal has parsed the previous one,
// so a burst of output neither floods the terminal's own buffer nor turns into thousands
// of small writes.

export interface WritableTerminal {
  write(data: string | Uint8Array, callback?: () => void): void;
}

export interface TerminalWriterOptions {
  /** Largest single write, in bytes (or characters for text). */
  maxBatch?: number;
  /** Schedules the next batch; a macrotask by default so chunks that arrive together are joined. */
  schedule?: (fn: () => void) => void;
}

const DEFAULT_MAX_BATCH = 32 * 1024;

type Chunk = string | Uint8Array;

export class TerminalWriter {
  private queue: Chunk[] = [];
  private head = 0;
  private busy = false;
  private scheduled = false;
  private disposed = false;
  private readonly maxBatch: number;
  private readonly schedule: (fn: () => void) => void;
  private idleWaiters: Array<() => void> = [];

  constructor(
    private readonly terminal: WritableTerminal,
    options: TerminalWriterOptions = {},
  ) {
    this.maxBatch = options.maxBatch ?? DEFAULT_MAX_BATCH;
    this.schedule = options.schedule ?? ((fn) => setTimeout(fn, 0));
  }

  /** Queues `data`, which the caller must not change afterwards (each bridge frame has a buffer of its own). */
  write(data: Chunk): void {
    if (this.disposed || data.length === 0) return;
    this.queue.push(data);
    this.kick();
  }

  /** True when nothing is queued and the terminal has parsed every write. */
  get idle(): boolean {
    return !this.busy && this.head >= this.queue.length;
  }

  /** Resolves once everything written so far has been parsed by the terminal. */
  whenIdle(): Promise<void> {
    if (this.idle) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  dispose(): void {
    this.disposed = true;
    this.queue = [];
    this.head = 0;
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const w of waiters) w();
  }

  private kick(): void {
    if (this.busy || this.scheduled || this.disposed) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.next();
    });
  }

  // Writes batches while the terminal keeps up. Once it has parsed one, the next follows at
  // once (no timer hop: with a backlog the hops alone would add seconds).
  private next(): void {
    while (!this.disposed && !this.busy) {
      const batch = this.takeBatch();
      if (batch === null) {
        const waiters = this.idleWaiters;
        this.idleWaiters = [];
        for (const w of waiters) w();
        return;
      }
      this.busy = true;
      let inWrite = true;
      let doneInWrite = false;
      this.terminal.write(batch, () => {
        this.busy = false;
        if (inWrite) doneInWrite = true; // the loop goes on
        else this.next();
      });
      inWrite = false;
      if (!doneInWrite) return;
    }
  }

  // The queued chunks from the front, joined while they are of the same kind and the batch
  // stays under its limit (a single larger chunk goes alone).
  private takeBatch(): Chunk | null {
    if (this.head >= this.queue.length) {
      this.queue = [];
      this.head = 0;
      return null;
    }
    if (this.head > 1024 && this.head * 2 > this.queue.length) {
      // A stream that never lets the queue run dry would otherwise keep every chunk it ever sent.
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
    const first = this.queue[this.head++]!;
    if (typeof first === 'string') {
      let text = first;
      while (this.head < this.queue.length) {
        const c = this.queue[this.head]!;
        if (typeof c !== 'string' || text.length + c.length > this.maxBatch) break;
        text += c;
        this.head++;
      }
      return text;
    }
    let total = first.length;
    let end = this.head;
    while (end < this.queue.length) {
      const c = this.queue[end]!;
      if (typeof c === 'string' || total + c.length > this.maxBatch) break;
      total += c.length;
      end++;
    }
    if (end === this.head) return first;
    const joined = new Uint8Array(total);
    joined.set(first, 0);
    let at = first.length;
    for (let i = this.head; i < end; i++) {
      const c = this.queue[i] as Uint8Array;
      joined.set(c, at);
      at += c.length;
    }
    this.head = end;
    return joined;
  }
}
