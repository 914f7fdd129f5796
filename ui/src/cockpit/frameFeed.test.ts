// The frame feed between a task's socket chunks and its terminal: what one frame decodes
// and writes, how writes are sized and spaced, and the text handed on for the cards.
import { describe, expect, it } from 'vitest';

import { FrameFeed, MAX_WRITE, MAX_WRITE_MS, MIN_WRITE, MIN_WRITE_MS } from './frameFeed';

const encode = (s: string) => new TextEncoder().encode(s);

interface Write {
  data: string;
  done: () => void;
}

/** A terminal that parses only when told to, on a clock the test moves. */
function setup(options: { answerAtOnce?: boolean; terminal?: boolean } = {}) {
  const frames: Array<() => void> = [];
  const tasks: Array<() => void> = [];
  const writes: Write[] = [];
  const texts: string[] = [];
  let clock = 0;
  const terminal = {
    write(data: string | Uint8Array, callback?: () => void) {
      const entry = { data: typeof data === 'string' ? data : new TextDecoder().decode(data), done: callback ?? (() => {}) };
      writes.push(entry);
      if (options.answerAtOnce) entry.done();
    },
  };
  const feed = new FrameFeed({
    terminal: options.terminal === false ? null : terminal,
    onText: (t) => texts.push(t),
    schedule: (fn) => frames.push(fn),
    now: () => clock,
    queueTask: (fn) => tasks.push(fn),
  });
  return {
    feed,
    writes,
    texts,
    frames,
    /** Runs the tasks queued so far, as the page would before the terminal's own. */
    tasks() {
      for (const fn of tasks.splice(0)) fn();
    },
    /** Runs the frame's callbacks; what they schedule waits for the next frame. */
    frame() {
      for (const fn of frames.splice(0)) fn();
    },
    advance(ms: number) {
      clock += ms;
    },
    get written() {
      return writes.map((w) => w.data).join('');
    },
  };
}

describe('one frame of socket chunks', () => {
  it.each([
    ['plain chunks', ['ab', 'cd', 'ef'], 'abcdef'],
    ['a character split between chunks', ['a\xc3', '\xa7\xc3', '\xa3o'], 'ação'],
    ['an emoji in four chunks', ['\xf0', '\x9f', '\x98', '\x80!'], '😀!'],
  ])('%s: decoded once, written once, handed on once', (_name, chunks, whole) => {
    const t = setup();
    for (const c of chunks) t.feed.pushBytes(Uint8Array.from(c, (ch) => ch.charCodeAt(0)));
    expect(t.writes).toHaveLength(0); // nothing happens before the frame
    expect(t.frames).toHaveLength(1); // however many chunks came, one frame's work
    t.frame();
    expect(t.texts).toEqual([whole]);
    expect(t.writes.map((w) => w.data)).toEqual([whole]);
  });

  it('keeps a character split between two frames for the second', () => {
    const t = setup({ answerAtOnce: true });
    const bytes = encode('ção');
    t.feed.pushBytes(bytes.subarray(0, 1));
    t.frame();
    t.feed.pushBytes(bytes.subarray(1));
    t.frame();
    expect(t.texts).toEqual(['ção']);
    expect(t.written).toBe('ção');
  });

  it('hands the text on without a terminal', () => {
    const t = setup({ terminal: false });
    t.feed.pushBytes(encode('sem terminal'));
    t.frame();
    expect(t.texts).toEqual(['sem terminal']);
    expect(t.feed.idle).toBe(true);
  });
});

describe('writes frame by frame', () => {
  it('gives the terminal at most one write a frame, two waiting at most, in order', () => {
    const t = setup();
    const first = 'x'.repeat(t.feed.writeBudget);
    t.feed.pushBytes(encode(first));
    t.frame();
    expect(t.writes).toHaveLength(1);
    t.feed.pushBytes(encode('y'.repeat(100)));
    t.feed.pushBytes(encode('z'.repeat(100)));
    t.frame();
    expect(t.writes.map((w) => w.data.length)).toEqual([first.length, 200]); // one more, not one per chunk
    t.feed.pushBytes(encode('w'));
    t.frame();
    expect(t.writes).toHaveLength(2); // two already waiting in the terminal
    t.writes[0]!.done();
    expect(t.writes).toHaveLength(2); // a write's end does not write: the next frame does
    t.frame();
    expect(t.writes.map((w) => w.data)).toEqual([first, 'y'.repeat(100) + 'z'.repeat(100), 'w']);
  });

  it('cuts a backlog into writes of the budget, never between the halves of a pair', () => {
    const t = setup({ answerAtOnce: true });
    const budget = t.feed.writeBudget;
    // A pair straddles the budget's end.
    const text = 'a'.repeat(budget - 1) + '😀' + 'b'.repeat(budget) + 'c';
    t.feed.pushBytes(encode(text));
    for (let i = 0; i < 5 && t.frames.length > 0; i++) t.frame();
    expect(t.written).toBe(text);
    expect(t.writes.map((w) => w.data.length)).toEqual([budget - 1, budget, 3]);
    for (const w of t.writes) {
      const last = w.data.charCodeAt(w.data.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
  });

  it.each([
    // chars parsed per ms measured → budget for the next writes
    ['a fast terminal', 200_000, MAX_WRITE],
    ['a slow terminal', 100, MIN_WRITE],
  ])('sizes writes by what %s parsed', (_name, perMs, bound) => {
    const t = setup();
    // A long backlog, each write parsed in length/perMs ms.
    t.feed.pushBytes(encode('x'.repeat(16 * MAX_WRITE)));
    for (let i = 0; i < 40 && t.frames.length > 0; i++) {
      t.frame();
      const w = t.writes.find((x) => x.done !== noop);
      if (w) {
        t.advance(w.data.length / perMs);
        w.done();
        w.done = noop;
      }
    }
    expect(t.feed.writeBudget).toBe(bound);
  });

  it.each([
    // ms from one frame to the next → ms of parsing a write aims at
    ['frames close together', 2, MIN_WRITE_MS],
    ['frames at 90 a second', 11, 0.8 * 11],
    ['frames at 60 a second', 16, Math.min(MAX_WRITE_MS, 0.8 * 16)],
    ['frames far apart', 200, MAX_WRITE_MS],
  ])('aims a write at most of the time between frames: %s', (_name, frameMs, aimMs) => {
    const perMs = 2_000;
    const t = setup();
    t.feed.pushBytes(encode('x'.repeat(4 * MAX_WRITE)));
    for (let i = 0; i < 30; i++) {
      // The terminal parses the write right after the frame that gave it.
      t.frame();
      const w = t.writes.find((x) => x.done !== noop);
      if (!w) break;
      const parse = w.data.length / perMs;
      t.advance(parse);
      w.done();
      w.done = noop;
      t.advance(Math.max(0, frameMs - parse));
    }
    // Parsing longer than the frames leaves frames slower: the aim follows the frames seen.
    expect(t.feed.writeBudget / perMs).toBeGreaterThan(0.9 * aimMs);
    expect(t.feed.writeBudget / perMs).toBeLessThan(1.1 * Math.max(aimMs, MIN_WRITE_MS));
  });
});

describe('what a write took to parse', () => {
  // Two writes, the second queued behind the first; between them the page may draw.
  function twoWrites(drawMs: number, seeTurns: boolean) {
    const t = setup();
    t.feed.pushBytes(encode('x'.repeat(4 * MAX_WRITE)));
    t.frame();
    t.frame();
    const [a, b] = t.writes;
    if (seeTurns) t.tasks();
    t.advance(a!.data.length / 1000);
    a!.done();
    t.advance(drawMs);
    if (seeTurns) t.tasks();
    t.advance(b!.data.length / 1000);
    b!.done();
    return t.feed.writeBudget;
  }

  it.each([true, false])('counts no drawing between two writes as parsing when the turn is seen (%s)', (seeTurns) => {
    const withoutDrawing = twoWrites(0, seeTurns);
    const withDrawing = twoWrites(8, seeTurns);
    if (seeTurns) expect(withDrawing).toBe(withoutDrawing);
    else expect(withDrawing).toBeLessThan(withoutDrawing); // unseen, the wait can only make it look slower
  });
});

const noop = () => {};

describe('our own text and the end of the stream', () => {
  it.each([
    ['ends a character left incomplete', true, 'ok\ufffd✔ fim'],
    ['keeps waiting for the rest of the character', false, 'ok✔ fim'],
  ])('a line after the output %s', (_name, endOfStream, expected) => {
    const t = setup({ answerAtOnce: true });
    t.feed.pushBytes(Uint8Array.of(0x6f, 0x6b, 0xe2, 0x9c)); // "ok" and the first two bytes of ✔
    t.feed.pushText(endOfStream ? '✔ fim' : '', endOfStream);
    if (!endOfStream) {
      t.feed.pushBytes(Uint8Array.of(0x94));
      t.feed.pushText(' fim');
    }
    t.frame();
    expect(t.texts.join('')).toBe(expected);
    expect(t.written).toBe(expected);
  });

  it('writes text for the terminal alone after the output before it', () => {
    const t = setup({ answerAtOnce: true });
    t.feed.pushBytes(encode('vivo '));
    t.feed.writeToTerminal('registro');
    t.frame();
    t.frame();
    expect(t.written).toBe('vivo registro');
    expect(t.texts).toEqual(['vivo ']);
  });

  it('flush decodes at once, without waiting for the frame', () => {
    const t = setup();
    t.feed.pushBytes(encode('já'));
    t.feed.flush();
    expect(t.texts).toEqual(['já']);
  });
});

describe('idle and dispose', () => {
  it('is idle once the terminal has parsed every write', async () => {
    const t = setup();
    let idle = false;
    t.feed.pushBytes(encode('um'));
    void t.feed.whenIdle().then(() => (idle = true));
    t.frame();
    await Promise.resolve();
    expect(idle).toBe(false);
    t.writes[0]!.done();
    await Promise.resolve();
    expect(idle).toBe(true);
    expect(t.feed.idle).toBe(true);
  });

  it('lets its waiters go and writes nothing more once disposed', async () => {
    const t = setup();
    t.feed.pushBytes(encode('um'));
    const waited = t.feed.whenIdle();
    t.feed.dispose();
    await waited;
    t.frame();
    t.feed.pushBytes(encode('dois'));
    t.feed.pushText('três');
    t.frame();
    expect(t.writes).toEqual([]);
    expect(t.texts).toEqual([]);
  });
});
