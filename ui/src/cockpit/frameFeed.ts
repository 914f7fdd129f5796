// Carries a task's output from the socket to its terminal one display frame at a time.
// The socket's listener only keeps each chunk (no decoding, no copying); once per frame the
// chunks that came in are joined and decoded as one UTF-8 stream, the text is handed on
// once, and the terminal gets at most one write. A write is sized to what the terminal
// parses in most of a frame, measured as it goes: the terminal parses a write in one go,
// so a write of everything a burst brought would hold the main thread for as long as the
// whole burst takes to parse, with every key press and socket message waiting behind it.
import type { WritableTerminal } from './terminalWriter';

export type Schedule = (fn: () => void) => void;

// Past this, a frame that has not come is taken for a hidden page (browsers stop frames
// there) and the work goes on by a timer.
const FRAME_FALLBACK_MS = 100;

/** Runs `fn` at the next display frame, or after a while where the page draws no frames. */
export const nextFrame: Schedule = (fn) => {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(fn, 16);
    return;
  }
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    fn();
  };
  const frame = requestAnimationFrame(once);
  const timer = setTimeout(once, FRAME_FALLBACK_MS);
};

/**
 * How long one write keeps the terminal parsing: most of the time from one frame to the
 * next, within these bounds. Where frames come slowly (a terminal on screen whose renderer
 * is slow), writes grow, so the terminal is not left idle between two frames; the upper
 * bound leaves each frame room to draw, so that a key typed during a flood shows within a
 * few frames (with 20 ms writes under a software-drawn WebGL terminal a key waited up to
 * 147 ms for its frame; with 12 ms, 57 ms, for the same 14 MB/s).
 */
export const MIN_WRITE_MS = 8;
export const MAX_WRITE_MS = 12;
const FRAME_SHARE = 0.8;
export const MIN_WRITE = 4 * 1024;
export const MAX_WRITE = 512 * 1024;
/** What the terminal is taken to parse per millisecond before it has been measured. */
const FIRST_RATE = 4 * 1024;
const MAX_IN_FLIGHT = 2;

export interface FrameFeedOptions {
  /** Null while there is no terminal; the text is handed on all the same. */
  terminal: WritableTerminal | null;
  /** The text of the chunks decoded in one frame (and of our own lines), in order. */
  onText: (text: string) => void;
  /** When to do a frame's work; the next display frame by default. */
  schedule?: Schedule;
  /** Milliseconds since some fixed point, for sizing the writes. */
  now?: () => number;
  /**
   * Runs a function as a task of its own, queued like the terminal's next parsing task (a
   * zero timer by default): it tells when the terminal's turn comes.
   */
  queueTask?: (fn: () => void) => void;
}

interface InFlight {
  length: number;
  writtenAt: number;
  /** It was already queued in the terminal behind the write before it. */
  queuedBehind: boolean;
  /** When the terminal's turn to parse it came, where that could be seen. */
  startedAt?: number;
}

export class FrameFeed {
  private chunks: Uint8Array[] = [];
  private decoder = new TextDecoder('utf-8');
  /** Decoded text not yet written to the terminal, oldest first, from `head` on. */
  private queue: string[] = [];
  private head = 0;
  private headOffset = 0;
  private queuedChars = 0;
  private inFlight: InFlight[] = [];
  private lastParsedAt = 0;
  /** Characters the terminal parses per millisecond, as measured. */
  private rate = FIRST_RATE;
  /** Milliseconds between the last two frames' work. */
  private frameMs = 0;
  private lastTickAt: number | null = null;
  private scheduled = false;
  private ticking = false;
  private again = false;
  private disposed = false;
  private idleWaiters: Array<() => void> = [];
  private readonly schedule: Schedule;
  private readonly now: () => number;
  private readonly queueTask: (fn: () => void) => void;

  constructor(private readonly options: FrameFeedOptions) {
    this.schedule = options.schedule ?? nextFrame;
    this.now = options.now ?? (() => performance.now());
    this.queueTask = options.queueTask ?? ((fn) => setTimeout(fn, 0));
  }

  /** A chunk from the socket, kept until the frame's work; the caller must not change it afterwards. */
  pushBytes(bytes: Uint8Array): void {
    if (this.disposed || bytes.length === 0) return;
    this.chunks.push(bytes);
    this.kick();
  }

  /**
   * Text of our own after everything before it. `endOfStream` ends the byte stream first: a
   * character left incomplete by the last chunk becomes a replacement character.
   */
  pushText(text: string, endOfStream = false): void {
    if (this.disposed) return;
    let decoded = this.decodeChunks();
    if (endOfStream) {
      decoded += this.decoder.decode();
      this.decoder = new TextDecoder('utf-8');
    }
    this.deliver(decoded + text);
    this.kick();
  }

  /** Text for the terminal alone (not handed on), after everything before it. */
  writeToTerminal(text: string): void {
    if (this.disposed) return;
    this.deliver(this.decodeChunks());
    if (text && this.options.terminal) {
      this.queue.push(text);
      this.queuedChars += text.length;
    }
    this.kick();
  }

  /** Decodes and hands on what came in so far, now; the terminal's writes go on frame by frame. */
  flush(): void {
    if (this.disposed) return;
    this.deliver(this.decodeChunks());
    this.kick();
  }

  /** Bytes received but not decoded yet, text decoded but not parsed by the terminal yet. */
  get idle(): boolean {
    return this.chunks.length === 0 && this.queuedChars === 0 && this.inFlight.length === 0;
  }

  /** Characters the terminal is given at most in one write now. */
  get writeBudget(): number {
    const target = Math.min(MAX_WRITE_MS, Math.max(MIN_WRITE_MS, FRAME_SHARE * this.frameMs));
    return Math.min(MAX_WRITE, Math.max(MIN_WRITE, Math.floor(this.rate * target)));
  }

  /** Resolves once everything received so far has been parsed by the terminal. */
  whenIdle(): Promise<void> {
    if (this.idle || this.disposed) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  dispose(): void {
    this.disposed = true;
    this.chunks = [];
    this.queue = [];
    this.head = 0;
    this.headOffset = 0;
    this.queuedChars = 0;
    this.inFlight = [];
    this.wakeIdle();
  }

  private kick(): void {
    if (this.scheduled || this.disposed) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.tick();
    });
  }

  // One frame's work: decode what came in, hand it on, give the terminal one write.
  private tick(): void {
    if (this.disposed) return;
    if (this.ticking) {
      // A terminal that answers inside write() asked for the next frame from within this one.
      this.again = true;
      return;
    }
    const at = this.now();
    if (this.lastTickAt !== null) this.frameMs = at - this.lastTickAt;
    this.lastTickAt = at;
    this.ticking = true;
    try {
      do {
        this.again = false;
        this.deliver(this.decodeChunks());
        this.writeOne();
      } while (this.again && !this.disposed);
    } finally {
      this.ticking = false;
    }
    if (this.idle) this.wakeIdle();
  }

  private decodeChunks(): string {
    const chunks = this.chunks;
    if (chunks.length === 0) return '';
    this.chunks = [];
    let joined: Uint8Array;
    if (chunks.length === 1) {
      joined = chunks[0]!;
    } else {
      let total = 0;
      for (const c of chunks) total += c.length;
      joined = new Uint8Array(total);
      let at = 0;
      for (const c of chunks) {
        joined.set(c, at);
        at += c.length;
      }
    }
    return this.decoder.decode(joined, { stream: true });
  }

  private deliver(text: string): void {
    if (!text) return;
    this.options.onText(text);
    if (!this.options.terminal) return;
    this.queue.push(text);
    this.queuedChars += text.length;
  }

  private writeOne(): void {
    const terminal = this.options.terminal;
    // One write is parsed while the next waits behind it, so the terminal never waits for
    // a frame between two writes of a backlog.
    if (!terminal || this.queuedChars === 0 || this.inFlight.length >= MAX_IN_FLIGHT) return;
    const batch = this.take(this.writeBudget);
    const entry: InFlight = { length: batch.length, writtenAt: this.now(), queuedBehind: this.inFlight.length > 0 };
    this.inFlight.push(entry);
    // The terminal parses a write to an idle terminal in a task it queues now: a task queued
    // just before runs just before it.
    if (!entry.queuedBehind) this.markStart(entry);
    terminal.write(batch, () => this.parsed(entry));
    // More is waiting, or room for it: the next frame writes again.
    if (this.queuedChars > 0) this.kick();
  }

  private parsed(entry: InFlight): void {
    if (this.disposed) return;
    const at = this.now();
    const index = this.inFlight.indexOf(entry);
    if (index >= 0) this.inFlight.splice(index, 1);
    // A write queued behind the one before was parsed from that one's end to now; one that
    // found the terminal idle, from its hand-over to now, which includes the wait for the
    // terminal's turn and so never overrates the terminal.
    // Where the terminal's turn was seen, parsing took from then on (its render and whatever
    // else ran before are not its parsing).
    let start = entry.queuedBehind ? Math.max(this.lastParsedAt, entry.writtenAt) : entry.writtenAt;
    if (entry.startedAt !== undefined) start = Math.max(start, entry.startedAt);
    this.lastParsedAt = at;
    // The terminal goes on with the next write at once or, when it stops to let the page
    // draw, in a task it queues after this one returns: a task queued now runs just before.
    const next = this.inFlight[0];
    if (next) this.markStart(next);
    const took = at - start;
    if (took > 0 && entry.length >= MIN_WRITE / 2) this.rate = (this.rate + entry.length / took) / 2;
    if (this.queuedChars > 0) this.kick();
    else if (this.idle) this.wakeIdle();
  }

  private markStart(entry: InFlight): void {
    this.queueTask(() => {
      // Parsed already (the terminal did not stop in between): its start is the last end.
      if (this.inFlight.includes(entry)) entry.startedAt = this.now();
    });
  }

  // Up to `limit` characters from the front of the queue, never splitting a surrogate pair.
  private take(limit: number): string {
    const parts: string[] = [];
    let left = limit;
    while (left > 0 && this.head < this.queue.length) {
      const text = this.queue[this.head]!;
      const rest = text.length - this.headOffset;
      if (rest <= left) {
        parts.push(this.headOffset === 0 ? text : text.slice(this.headOffset));
        left -= rest;
        this.head++;
        this.headOffset = 0;
        continue;
      }
      let end = this.headOffset + left;
      const code = text.charCodeAt(end - 1);
      if (code >= 0xd800 && code <= 0xdbff) end--;
      if (end === this.headOffset) end += 2; // a limit of one character still moves on
      parts.push(text.slice(this.headOffset, end));
      this.headOffset = end;
      left = 0;
    }
    if (this.head >= this.queue.length) {
      this.queue = [];
      this.head = 0;
    } else if (this.head > 256) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
    const batch = parts.length === 1 ? parts[0]! : parts.join('');
    this.queuedChars -= batch.length;
    return batch;
  }

  private wakeIdle(): void {
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const w of waiters) w();
  }
}
