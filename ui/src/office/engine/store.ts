// The one place the view puts snapshots and the engine reads them from.

import type { Snapshot } from '../types';

export type SnapshotListener = (snapshot: Snapshot) => void;

export class OfficeStore {
  private current: Snapshot | null;
  private readonly listeners = new Set<SnapshotListener>();

  constructor(initial: Snapshot | null = null) {
    this.current = initial;
  }

  get(): Snapshot | null {
    return this.current;
  }

  /** Keeps the snapshot and tells every listener; one that throws does not stop the others. */
  set(snapshot: Snapshot): void {
    this.current = snapshot;
    for (const listener of [...this.listeners]) {
      try {
        listener(snapshot);
      } catch (err) {
        console.error('[TavrinoOfficeStore] Erro em listener:', err);
      }
    }
  }

  subscribe(listener: SnapshotListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
