// Who holds which spot. A spot is owned by a character (its id), a gathering ("g:" and its
// number) or the move marker while a room changes slots; lookups go through indexes by id,
// kind and group so that nobody scans every spot of the building.

import type { Random } from '../engine/random';
import type { Spot, SpotKind } from './types';

export const MOVE_OWNER = '@mudança';
export const gatheringOwner = (n: number): string => `g:${n}`;

export class SpotRegistry {
  private readonly byId = new Map<string, Spot>();
  private readonly byKind = new Map<SpotKind, Spot[]>();
  private readonly byGroup = new Map<string, Spot[]>();
  private readonly owners = new Map<string, string>();

  /** Replaces the spots; owners of spots that still exist are kept, the others dropped. */
  rebuild(spots: Iterable<Spot>): void {
    this.byId.clear();
    this.byKind.clear();
    this.byGroup.clear();
    for (const s of spots) {
      this.byId.set(s.id, s);
      let list = this.byKind.get(s.kind);
      if (!list) this.byKind.set(s.kind, (list = []));
      list.push(s);
      if (s.group !== undefined) {
        let g = this.byGroup.get(s.group);
        if (!g) this.byGroup.set(s.group, (g = []));
        g.push(s);
      }
    }
    for (const id of [...this.owners.keys()]) if (!this.byId.has(id)) this.owners.delete(id);
  }

  get(id: string): Spot | undefined {
    return this.byId.get(id);
  }
  ofKind(kind: SpotKind): readonly Spot[] {
    return this.byKind.get(kind) ?? [];
  }
  ownerOf(id: string): string | undefined {
    return this.owners.get(id);
  }
  isFree(id: string, who?: string): boolean {
    const o = this.owners.get(id);
    return o === undefined || o === who;
  }
  reserve(id: string, who: string): boolean {
    if (!this.byId.has(id) || !this.isFree(id, who)) return false;
    this.owners.set(id, who);
    return true;
  }
  release(id: string, who: string): boolean {
    if (this.owners.get(id) !== who) return false;
    this.owners.delete(id);
    return true;
  }
  /** Releases every spot of an owner; returns how many. */
  releaseAll(who: string): number {
    let n = 0;
    for (const [id, o] of this.owners) {
      if (o === who) {
        this.owners.delete(id);
        n++;
      }
    }
    return n;
  }
  ownedBy(who: string): string[] {
    const out: string[] = [];
    for (const [id, o] of this.owners) if (o === who) out.push(id);
    return out;
  }

  /**
   * A free spot of a kind for `who`: the filter narrows the choice, `near` sorts by distance
   * to a tile, and with a random source the pick is random among the three nearest.
   */
  findFree(
    kind: SpotKind,
    who: string | undefined,
    opts: { filter?: (s: Spot) => boolean; near?: { tx: number; ty: number }; random?: Random } = {},
  ): Spot | undefined {
    const free = this.ofKind(kind).filter((s) => this.isFree(s.id, who) && (!opts.filter || opts.filter(s)));
    if (free.length === 0) return undefined;
    const near = opts.near;
    if (near) {
      const d = (s: Spot): number => Math.abs(s.tx - near.tx) + Math.abs(s.ty - near.ty);
      free.sort((a, b) => d(a) - d(b));
    }
    if (!opts.random) return free[0];
    const n = Math.min(3, free.length);
    return free[Math.min(n - 1, Math.floor(opts.random() * n))];
  }

  /** A random group of a kind (two spots or more) whose spots are all free for `who`. */
  findFreeGroup(kind: SpotKind, who: string | undefined, random: Random, filter?: (s: Spot) => boolean): Spot[] | undefined {
    const groups: Spot[][] = [];
    const seen = new Set<string>();
    for (const s of this.ofKind(kind)) {
      if (s.group === undefined || seen.has(s.group)) continue;
      seen.add(s.group);
      const g = this.byGroup.get(s.group) ?? [];
      if (g.length >= 2 && g.every((x) => this.isFree(x.id, who) && (!filter || filter(x)))) groups.push(g);
    }
    if (groups.length === 0) return undefined;
    return groups[Math.min(groups.length - 1, Math.floor(random() * groups.length))];
  }

  /** Owner map entries, for hashing and tests. */
  entries(): IterableIterator<[string, string]> {
    return this.owners.entries();
  }
}
