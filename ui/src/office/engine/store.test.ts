import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Snapshot } from '../types';
import { OfficeStore } from './store';

const snap = (rev: number) => ({ rev }) as unknown as Snapshot;

describe('OfficeStore', () => {
  afterEach(() => vi.restoreAllMocks());

  it('keeps the latest snapshot and calls every listener even when one throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = new OfficeStore();
    const seen: number[] = [];
    const failure = new Error('boom');
    store.subscribe(() => {
      throw failure;
    });
    store.subscribe((s) => seen.push(s.rev));
    store.set(snap(1));
    store.set(snap(2));
    expect(store.get()?.rev).toBe(2);
    expect(seen).toEqual([1, 2]);
    expect(error).toHaveBeenCalledWith('[TavrinoOfficeStore] Erro em listener:', failure);
  });

  it('stops calling a listener once unsubscribed', () => {
    const store = new OfficeStore();
    const listener = vi.fn();
    const off = store.subscribe(listener);
    store.set(snap(1));
    off();
    store.set(snap(2));
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
