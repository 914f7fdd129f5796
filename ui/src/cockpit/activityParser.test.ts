// The cards' parse away from the page's main thread, and the decoded text the frame feed
// hands to the task text: the same cards and the same kept text as parsing on the page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { parseActivities } from './activity';
import { ActivityParser, type ActivityParse, type ParseWorker } from './activityParser';
import type { ParseAnswer, ParseRequest } from './activityWorker';
import { TaskText } from './taskText';

const RUN = [
  '● Bash # Roda os testes',
  '  $ npm test',
  '  ⎿  42 passed',
  'Ajustando a ação concluída.',
  '● Edit src/app.ts',
  '  ✔ Concluído',
  '[GIT MERGE CONFLICT] ensaio',
  '✔ Tarefa concluída com sucesso.',
].join('\n');

/** A worker the test answers by hand: it parses with the page's own parser when told. */
class HandWorker implements ParseWorker {
  onmessage: ((event: MessageEvent<ParseAnswer>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  received: ParseRequest[] = [];
  terminated = false;
  postMessage(message: ParseRequest) {
    this.received.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(index = 0) {
    const [request] = this.received.splice(index, 1);
    if (!request) throw new Error('nothing asked');
    this.onmessage?.({ data: { seq: request.seq, items: parseActivities(request.text) } } as MessageEvent<ParseAnswer>);
  }
  fail() {
    this.onerror?.(new Event('error'));
  }
}

function setup(worker: HandWorker | null) {
  const later: Array<() => void> = [];
  const parser = new ActivityParser(
    () => worker,
    (fn) => later.push(fn),
  );
  const answers: Array<{ pane: string } & ActivityParse> = [];
  const handle = (pane: string) => parser.handle((a) => answers.push({ pane, ...a }));
  const runLater = () => {
    for (const fn of later.splice(0)) fn();
  };
  return { parser, answers, handle, runLater };
}

describe('parsing in the worker', () => {
  it('gives the same items as parsing on the page, with the cut of the text they came from', () => {
    const worker = new HandWorker();
    const t = setup(worker);
    t.handle('a').parse(RUN, 7);
    worker.answer();
    expect(t.answers).toEqual([{ pane: 'a', items: parseActivities(RUN), cut: 7 }]);
  });

  it('keeps one parse in flight per pane; the newest text waiting replaces older ones', () => {
    const worker = new HandWorker();
    const t = setup(worker);
    const a = t.handle('a');
    const b = t.handle('b');
    a.parse('⏳ um', 0);
    a.parse('⏳ dois', 1);
    a.parse('⏳ três', 2);
    b.parse('⏳ outro', 0);
    expect(worker.received.map((r) => r.text)).toEqual(['⏳ um', '⏳ outro']);
    worker.answer(); // a's first
    expect(worker.received.map((r) => r.text)).toEqual(['⏳ outro', '⏳ três']);
    worker.answer(1);
    worker.answer(0);
    expect(t.answers.map((x) => `${x.pane}:${x.items[0]!.title}:${x.cut}`)).toEqual([
      'a:⏳ um:0',
      'a:⏳ três:2',
      'b:⏳ outro:0',
    ]);
  });

  it('tells a closed pane nothing', () => {
    const worker = new HandWorker();
    const t = setup(worker);
    const a = t.handle('a');
    a.parse(RUN, 0);
    a.dispose();
    worker.answer();
    a.parse(RUN, 0);
    expect(t.answers).toEqual([]);
    expect(worker.received).toEqual([]);
  });
});

describe('parsing on the page when there is no worker', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['none can be started', null],
    ['the one started fails', new HandWorker()],
  ])('%s: the same items, after the current task', (_name, worker) => {
    const t = setup(worker);
    t.handle('a').parse(RUN, 3);
    worker?.fail();
    expect(t.answers).toEqual([]);
    t.runLater();
    expect(t.answers).toEqual([{ pane: 'a', items: parseActivities(RUN), cut: 3 }]);
    if (worker) expect(worker.terminated).toBe(true);
    // From now on, every parse is the page's.
    t.handle('b').parse('⏳ depois', 0);
    t.runLater();
    expect(t.answers.at(-1)!.items[0]!.title).toBe('⏳ depois');
    if (worker) expect(worker.received.map((r) => r.text)).toEqual([RUN]); // only what it had before failing
  });
});

describe('decoded text into the task text', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const pieces = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? `ç${i}€\n` : i % 3 === 1 ? `😀${i}` : `a${i}\n`));

  it.each([10, 33, 1000, 100_000])('keeps the same text as the bytes would, with a limit of %i', (limit) => {
    const fromBytes = new TaskText({ onChange: () => {}, limit });
    const fromText = new TaskText({ onChange: () => {}, limit });
    for (const p of pieces) {
      fromBytes.push(new TextEncoder().encode(p));
      fromText.pushText(p);
    }
    fromBytes.flush();
    fromText.flush();
    expect(fromText.text).toBe(fromBytes.text);
    const all = pieces.join('');
    expect(fromText.text).toBe(all.slice(all.length - fromText.text.length));
  });

  it('counts every character dropped from the front as cut, so offsets keep naming the same line', () => {
    const text = new TaskText({ onChange: () => {}, limit: 10 });
    const all = pieces.join('');
    for (const p of pieces) text.pushText(p);
    text.flush();
    expect(text.cut + text.text.length).toBe(all.length);
  });

  it('moves decoded text in at most every 200 ms, like chunks', () => {
    const changes: string[] = [];
    const text = new TaskText({ onChange: (t) => changes.push(t) });
    text.pushText('a');
    vi.advanceTimersByTime(199);
    text.pushText('b');
    expect(changes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(changes).toEqual(['ab']);
  });
});
