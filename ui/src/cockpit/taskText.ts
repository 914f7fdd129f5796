// The text a task pane keeps of its agent's output: live chunks, decoded as one UTF-8
// stream, batched so that a burst causes few re-parses, and capped at its newest part; plus
// the log fetched when the pane opens.

export const TASK_TEXT_LIMIT = 200_000;
export const TASK_FLUSH_INTERVAL_MS = 200;

/**
 * `accumulated` with the stored log `fetched` merged in. A log already inside the text
 * changes nothing, a log that holds the text replaces it, any other goes in front of it.
 */
export function mergeFetchedLog(accumulated: string, fetched: string): string {
  if (!fetched || accumulated.includes(fetched)) return accumulated;
  if (fetched.includes(accumulated)) return fetched;
  return `${fetched}\n${accumulated}`;
}

/** The text with every line end as CR LF, as a terminal needs it. */
export function toCrLf(text: string): string {
  return text.replace(/\r?\n/g, '\r\n');
}

/** How many characters to cut from the front of `text` to keep at most `limit`, never splitting a surrogate pair. */
function cutLength(text: string, limit: number): number {
  if (text.length <= limit) return 0;
  let cut = text.length - limit;
  const code = text.charCodeAt(cut);
  if (code >= 0xdc00 && code <= 0xdfff) cut++;
  return cut;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface TaskTextOptions {
  /** Called after every change of the text. */
  onChange: (text: string) => void;
  limit?: number;
  intervalMs?: number;
  timers?: Timers;
}

// UTF-8 needs at most four bytes for a character the text counts as one or two units, so
// this many bytes from the end always hold the newest `limit` characters.
const BYTES_PER_CHARACTER = 4;

export class TaskText {
  private accumulated = '';
  /** Text of our own waiting for the flush (after the pending bytes). */
  private pending = '';
  /** Live chunks not yet decoded: decoding once per flush instead of once per chunk. */
  private pendingBytes: Uint8Array[] = [];
  private pendingByteCount = 0;
  private cutTotal = 0;
  private timer: unknown = null;
  private decoder = new TextDecoder('utf-8');
  private readonly limit: number;
  private readonly intervalMs: number;
  private readonly timers: Timers;
  private readonly onChange: (text: string) => void;

  constructor(options: TaskTextOptions) {
    this.onChange = options.onChange;
    this.limit = options.limit ?? TASK_TEXT_LIMIT;
    this.intervalMs = options.intervalMs ?? TASK_FLUSH_INTERVAL_MS;
    this.timers = options.timers ?? globalTimers;
  }

  /** The text as of the last flush. */
  get text(): string {
    return this.accumulated;
  }

  /**
   * How far the text's front has moved on since the start: characters cut, or more when a
   * burst dropped bytes before decoding them. Item offsets plus this name items across flushes.
   */
  get cut(): number {
    return this.cutTotal;
  }

  /**
   * A live chunk, held until the next flush and then decoded with the chunks before it as one
   * UTF-8 stream (a character split between chunks arrives whole). The caller must not change
   * the bytes afterwards.
   */
  push(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.pendingBytes.push(bytes);
    this.pendingByteCount += bytes.length;
    // Bytes that cannot reach the kept text any more are dropped before they pile up.
    if (this.pendingByteCount > 2 * BYTES_PER_CHARACTER * this.limit) this.dropOldBytes();
    if (this.timer === null) {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.flush();
      }, this.intervalMs);
    }
  }

  /**
   * Text already decoded (by the frame feed), held until the next flush like a chunk. Text
   * that cannot reach the kept text any more is dropped before it piles up.
   */
  pushText(text: string): void {
    if (!text) return;
    this.decodePending();
    this.pending += text;
    if (this.pending.length > 2 * this.limit) this.dropOldText();
    if (this.timer === null) {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.flush();
      }, this.intervalMs);
    }
  }

  /** Text of our own (the end-of-task line) after whatever is pending, flushed at once. */
  appendNow(text: string): void {
    this.decodePending();
    this.pending += this.decoder.decode() + text;
    this.decoder = new TextDecoder('utf-8');
    this.flush();
  }

  /** Moves the pending text into the text now. */
  flush(): void {
    if (this.timer !== null) {
      this.timers.clearTimeout(this.timer);
      this.timer = null;
    }
    this.decodePending();
    if (!this.pending) return;
    const joined = this.accumulated + this.pending;
    this.pending = '';
    this.setText(joined);
  }

  /** Merges the stored log; what is pending goes in first, so the log is compared with everything seen. */
  mergeFetched(fetched: string): void {
    this.flush();
    const merged = mergeFetchedLog(this.accumulated, fetched);
    if (merged !== this.accumulated) this.setText(merged);
  }

  /** Stops the timer; nothing is reported afterwards. */
  dispose(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.pending = '';
    this.pendingBytes = [];
    this.pendingByteCount = 0;
  }

  private decodePending(): void {
    if (this.pendingBytes.length === 0) return;
    let joined: Uint8Array;
    if (this.pendingBytes.length === 1) {
      joined = this.pendingBytes[0]!;
    } else {
      joined = new Uint8Array(this.pendingByteCount);
      let at = 0;
      for (const chunk of this.pendingBytes) {
        joined.set(chunk, at);
        at += chunk.length;
      }
    }
    this.pendingBytes = [];
    this.pendingByteCount = 0;
    this.pending += this.decoder.decode(joined, { stream: true });
  }

  // Keeps the newest bytes that can still hold the newest `limit` characters, starting at a
  // character boundary, and counts what went as cut.
  private dropOldBytes(): void {
    const keep = BYTES_PER_CHARACTER * this.limit;
    const chunks = this.pendingBytes;
    let total = this.pendingByteCount;
    let first = 0;
    while (first < chunks.length - 1 && total - chunks[first]!.length >= keep) total -= chunks[first++]!.length;
    let head = chunks[first]!;
    let skip = Math.max(0, total - keep);
    while (skip < head.length && (head[skip]! & 0xc0) === 0x80) skip++;
    const droppedBytes = this.pendingByteCount - total + skip;
    head = head.subarray(skip);
    // The text so far and the dropped bytes are all gone from the front. The running offset
    // moves on by at least as much (bytes count no less than characters), which is all the
    // view's keys need.
    this.cutTotal += this.accumulated.length + this.pending.length + droppedBytes;
    this.accumulated = '';
    this.pending = '';
    this.decoder = new TextDecoder('utf-8');
    this.pendingBytes = [head, ...chunks.slice(first + 1)];
    this.pendingByteCount = total - skip;
  }

  // Keeps the newest `limit` characters of the pending text; everything before them counts as cut.
  private dropOldText(): void {
    const cut = cutLength(this.pending, this.limit);
    this.cutTotal += this.accumulated.length + cut;
    this.accumulated = '';
    this.pending = this.pending.slice(cut);
  }

  private setText(text: string): void {
    const cut = cutLength(text, this.limit);
    this.cutTotal += cut;
    this.accumulated = cut > 0 ? text.slice(cut) : text;
    this.onChange(this.accumulated);
  }
}

