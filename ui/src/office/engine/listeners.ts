// A set of listeners called in turn, each guarded: one that throws is logged under the
// set's own label and the others still hear of it.

export class Listeners<T> {
  private readonly set = new Set<(value: T) => void>();

  constructor(private readonly errorLabel: string) {}

  get size(): number {
    return this.set.size;
  }

  /** Adds a listener; returns the way to remove it. */
  add(listener: (value: T) => void): () => void {
    this.set.add(listener);
    return () => {
      this.set.delete(listener);
    };
  }

  emit(value: T): void {
    for (const listener of [...this.set]) {
      try {
        listener(value);
      } catch (err) {
        console.error(this.errorLabel, err);
      }
    }
  }

  clear(): void {
    this.set.clear();
  }
}
