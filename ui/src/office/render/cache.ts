// Bounded caches for sprites and texts. The office view stays mounted all day, so every
// cache has a ceiling; when it is reached the entries used least recently go first (a Map
// keeps insertion order, and a hit re-inserts its entry at the end).

export interface CacheStats {
  size: number;
  limit: number;
  hits: number;
  misses: number;
  evictions: number;
}

export class BoundedCache<V> {
  private readonly map = new Map<string, V>();
  private hits = 0;
  private misses = 0;
  private evictions = 0;

  constructor(readonly limit: number) {
    if (!(limit >= 1)) throw new Error(`cache limit must be at least 1, got ${limit}`);
  }

  get size(): number {
    return this.map.size;
  }

  /** The entry for `key`, made by `make` on a miss. */
  get(key: string, make: (key: string) => V): V {
    const found = this.map.get(key);
    if (found !== undefined) {
      this.hits++;
      // Refresh its place only now and then would be cheaper, but a delete + set on a Map is
      // constant time and keeps the order exact.
      this.map.delete(key);
      this.map.set(key, found);
      return found;
    }
    this.misses++;
    const value = make(key);
    this.map.set(key, value);
    if (this.map.size > this.limit) this.evict();
    return value;
  }

  peek(key: string): V | undefined {
    return this.map.get(key);
  }

  clear(): void {
    this.map.clear();
  }

  stats(): CacheStats {
    return { size: this.map.size, limit: this.limit, hits: this.hits, misses: this.misses, evictions: this.evictions };
  }

  private evict(): void {
    // Drop an eighth at once so that a cache at its ceiling does not evict on every miss.
    let drop = Math.max(1, this.map.size - this.limit + (this.limit >> 3));
    for (const key of this.map.keys()) {
      if (drop-- <= 0) break;
      this.map.delete(key);
      this.evictions++;
    }
  }
}
