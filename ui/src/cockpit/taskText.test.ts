import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { mergeFetchedLog, TaskText, toCrLf } from './taskText';

const bytes = (s: string) => new TextEncoder().encode(s);

describe('merging the fetched log into the text', () => {
  it.each([
    ['nothing fetched', 'live', '', 'live'],
    ['the text already holds the log', 'a\nb\nc', 'b', 'a\nb\nc'],
    ['the log holds the text', 'b', 'a\nb\nc', 'a\nb\nc'],
    ['nothing seen yet', '', 'log', 'log'],
    ['neither holds the other', 'live', 'log', 'log\nlive'],
  ])('%s', (_name, accumulated, fetched, merged) => {
    expect(mergeFetchedLog(accumulated, fetched)).toBe(merged);
  });

  it.each([
    ['a\nb', 'a\r\nb'],
    ['a\r\nb\n', 'a\r\nb\r\n'],
    ['none', 'none'],
  ])('line ends of %j for the terminal', (text, converted) => {
    expect(toCrLf(text)).toBe(converted);
  });
});

describe('live output batched into the text', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function make(limit?: number) {
    const changes: string[] = [];
    const text = new TaskText({ onChange: (t) => changes.push(t), ...(limit ? { limit } : {}) });
    return { text, changes };
  }

  it('moves chunks into the text at most every 200 ms, the timer started by the first chunk', () => {
    const { text, changes } = make();
    text.push(bytes('a'));
    vi.advanceTimersByTime(150);
    text.push(bytes('b'));
    expect(changes).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(changes).toEqual(['ab']);
    text.push(bytes('c'));
    vi.advanceTimersByTime(199);
    expect(changes).toEqual(['ab']);
    vi.advanceTimersByTime(1);
    expect(changes).toEqual(['ab', 'abc']);
    vi.advanceTimersByTime(1000);
    expect(changes).toHaveLength(2); // no chunk, no timer, no change
  });

  it('decodes UTF-8 as one stream: a character split between chunks arrives whole', () => {
    const { text } = make();
    const all = bytes('ação ✓ 😀');
    for (const b of all) text.push(Uint8Array.of(b));
    text.flush();
    expect(text.text).toBe('ação ✓ 😀');
  });

  it('appends the end line after what is pending and flushes at once', () => {
    const { text, changes } = make();
    text.push(bytes('out'));
    text.appendNow('\r\nfim\r\n');
    expect(changes).toEqual(['out\r\nfim\r\n']);
    vi.advanceTimersByTime(500);
    expect(changes).toHaveLength(1);
  });

  it('keeps only the last characters, counting what it cut', () => {
    const { text } = make(10);
    text.push(bytes('0123456789abc'));
    text.flush();
    expect(text.text).toBe('3456789abc');
    expect(text.cut).toBe(3);
    text.push(bytes('def'));
    text.flush();
    expect(text.text).toBe('6789abcdef');
    expect(text.cut).toBe(6);
  });

  it('keeps the real limit of 200,000 characters through a long burst', () => {
    const { text } = make();
    const line = 'x'.repeat(99) + '\n';
    for (let i = 0; i < 5000; i++) text.push(bytes(line));
    vi.advanceTimersByTime(200);
    expect(text.text.length).toBe(200_000);
    expect(text.text.endsWith(line)).toBe(true);
    expect(text.cut).toBe(5000 * 100 - 200_000);
  });

  it('drops bytes that can no longer be shown before decoding them, at a character boundary', () => {
    const { text } = make(10);
    let all = '';
    for (let i = 0; i < 200; i++) {
      const piece = i % 3 === 0 ? `ç${i}€` : i % 3 === 1 ? `😀${i}` : `a${i}`;
      all += piece;
      // Split inside the multi-byte characters, as reads of a pipe do.
      const b = bytes(piece);
      text.push(b.subarray(0, 1));
      text.push(b.subarray(1));
    }
    text.flush();
    expect(text.text).toBe(all.slice(all.length - 10));
    expect(text.cut).toBeGreaterThanOrEqual(all.length - 10);
  });

  it('never keeps half of a surrogate pair at the cut', () => {
    const { text } = make(3);
    text.push(bytes('a😀bc')); // 😀 is two UTF-16 units
    text.flush();
    expect(text.text).toBe('bc');
  });

  it('merges the log with what is still pending', () => {
    const { text } = make();
    text.push(bytes('line 2\n'));
    text.mergeFetched('line 1\nline 2\n');
    expect(text.text).toBe('line 1\nline 2\n');
    vi.advanceTimersByTime(500);
    expect(text.text).toBe('line 1\nline 2\n');
  });

  it('stops reporting when disposed', () => {
    const { text, changes } = make();
    text.push(bytes('late'));
    text.dispose();
    vi.advanceTimersByTime(500);
    expect(changes).toEqual([]);
  });
});
