// The one place the view puts snapshots and the engine reads them from.

import type { Snapshot } from '../types';
import { Listeners } from './listeners';

export type SnapshotListener = (snapshot: Snapshot) => void;

export class OfficeStore {
  private current: Snapshot | null;
  private readonly listeners = new Listeners<Snapshot>('[TavrinoOfficeStore] Erro em listener:');

  constructor(initial: Snapshot | null = null) {
    this.current = initial;
  }

  get(): Snapshot | null {
    return this.current;
  }

  /** Keeps the snapshot and tells every listener; one that throws does not stop the others. */
  set(snapshot: Snapshot): void {
    this.current = snapshot;
    this.listeners.emit(snapshot);
  }

  subscribe(listener: SnapshotListener): () => void {
    return this.listeners.add(listener);
  }
}
