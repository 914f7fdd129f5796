// Parses task texts into activities without holding the page's main thread: one worker,
// shared by every task pane, does the parsing. Each pane asks through its own handle and
// only its newest text counts: a text asked for while an older one is being parsed
// replaces any other still waiting, so a burst costs at most one parse in flight per pane.
// Where no worker can be started (or one fails), the parse runs on the page, after the
// current task, with the same results.
import { parseActivities, type ActivityItem } from './activity';
import type { ParseAnswer, ParseRequest } from './activityWorker';

export type ParseWorker = Pick<Worker, 'postMessage' | 'terminate'> & {
  onmessage: ((event: MessageEvent<ParseAnswer>) => void) | null;
  onerror: ((event: Event) => void) | null;
};

export type WorkerFactory = () => ParseWorker | null;

/** The worker file is built beside the page's own scripts, so the page's script policy allows it. */
export const startParseWorker: WorkerFactory = () => {
  if (typeof Worker !== 'function') return null;
  try {
    return new Worker(new URL('./activityWorker.ts', import.meta.url), { type: 'module', name: 'activities' }) as ParseWorker;
  } catch (err) {
    console.warn('the activity parser runs on the page', err);
    return null;
  }
};

export interface ActivityParse {
  items: ActivityItem[];
  /** What the text's front had moved on when it was taken (the cards' keys need it). */
  cut: number;
}

export interface ActivityHandle {
  /** Parses `text` (whose front has moved on by `cut`); `onParsed` gets the answer. */
  parse(text: string, cut: number): void;
  dispose(): void;
}

interface Waiting {
  text: string;
  cut: number;
}

interface Slot {
  busy: boolean;
  waiting: Waiting | null;
  onParsed: (parse: ActivityParse) => void;
  disposed: boolean;
}

export class ActivityParser {
  private worker: ParseWorker | null | undefined;
  private nextSeq = 1;
  private readonly asked = new Map<number, { slot: Slot; cut: number; text: string }>();

  constructor(
    private readonly startWorker: WorkerFactory = startParseWorker,
    private readonly later: (fn: () => void) => void = (fn) => setTimeout(fn, 0),
  ) {}

  handle(onParsed: (parse: ActivityParse) => void): ActivityHandle {
    const slot: Slot = { busy: false, waiting: null, onParsed, disposed: false };
    return {
      parse: (text, cut) => {
        if (slot.disposed) return;
        slot.waiting = { text, cut };
        if (!slot.busy) this.next(slot);
      },
      dispose: () => {
        slot.disposed = true;
        slot.waiting = null;
      },
    };
  }

  private next(slot: Slot): void {
    const job = slot.waiting;
    slot.waiting = null;
    if (!job || slot.disposed) {
      slot.busy = false;
      return;
    }
    slot.busy = true;
    const worker = this.ensureWorker();
    if (!worker) {
      this.later(() => this.answer(slot, job.cut, parseActivities(job.text)));
      return;
    }
    const seq = this.nextSeq++;
    this.asked.set(seq, { slot, cut: job.cut, text: job.text });
    const request: ParseRequest = { seq, text: job.text };
    worker.postMessage(request);
  }

  private answer(slot: Slot, cut: number, items: ActivityItem[]): void {
    // Shown even when a newer text came meanwhile: a pane fed faster than it parses still
    // moves on, one answer at a time.
    if (!slot.disposed) slot.onParsed({ items, cut });
    this.next(slot);
  }

  private ensureWorker(): ParseWorker | null {
    if (this.worker !== undefined) return this.worker;
    const worker = this.startWorker();
    this.worker = worker;
    if (!worker) return null;
    worker.onmessage = (event) => {
      const asked = this.asked.get(event.data.seq);
      if (!asked) return;
      this.asked.delete(event.data.seq);
      this.answer(asked.slot, asked.cut, event.data.items);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      console.warn('the activity parser worker failed; parsing on the page from now on');
      worker.terminate();
      this.worker = null;
      // What it had been asked is parsed here instead.
      const pending = [...this.asked.values()];
      this.asked.clear();
      for (const { slot, cut, text } of pending) this.later(() => this.answer(slot, cut, parseActivities(text)));
    };
    return worker;
  }
}

let shared: ActivityParser | null = null;

/** The parser every task pane of the page shares. */
export function sharedActivityParser(): ActivityParser {
  shared ??= new ActivityParser();
  return shared;
}
