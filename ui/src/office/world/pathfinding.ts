// A* over the walking grid with four neighbours. It runs for every walk of every character,
// so it allocates nothing per search: the buffers belong to the grid size, a visit stamp per
// cell (the generation) replaces clearing them, the open list is a binary heap that only
// grows, and the result is written into one reusable array of cell indices.

import { BLOCKED, nearestWalkable, SEAT } from './grid';

const STEP = 1;
const SEAT_STEP = 6;
const TURN = 0.35;
const HEURISTIC = 1.001;
/** How far a blocked goal may move to a walkable cell; how far a stuck start may. */
export const GOAL_RADIUS = 4;
export const START_RADIUS = 6;

const DX = [1, -1, 0, 0] as const;
const DY = [0, 0, 1, -1] as const;

export class PathFinder {
  width = 0;
  height = 0;
  private grid: Uint8Array = new Uint8Array(0);
  private g = new Float64Array(0);
  private parent = new Int32Array(0);
  private dir = new Int8Array(0);
  private seen = new Uint32Array(0);
  private closed = new Uint32Array(0);
  private heapNode = new Int32Array(0);
  private heapF = new Float64Array(0);
  private heapSize = 0;
  private generation = 0;
  /** Cell indices (y · width + x) from the first step to the goal; valid up to the returned length. */
  path = new Int32Array(0);
  /** The goal actually used by the last search (moved off a blocked cell), or -1. */
  goalCell = -1;
  /** The cost of the last path found. */
  lastCost = 0;
  /** Counts every buffer allocation, so that callers can prove a search allocated nothing. */
  allocations = 0;

  /** Points the finder at a grid; buffers are allocated only when the size changes. */
  setGrid(grid: Uint8Array, width: number, height: number): void {
    const cells = width * height;
    if (grid.length !== cells) throw new Error(`grid of ${grid.length} cells is not ${width}×${height}`);
    this.grid = grid;
    if (width === this.width && height === this.height) return;
    this.width = width;
    this.height = height;
    this.g = new Float64Array(cells);
    this.parent = new Int32Array(cells);
    this.dir = new Int8Array(cells);
    this.seen = new Uint32Array(cells);
    this.closed = new Uint32Array(cells);
    this.path = new Int32Array(cells + 1);
    this.generation = 0;
    this.allocations += 6;
    if (this.heapNode.length < cells) this.growHeap(cells);
  }

  /** For tests: pretend many searches have run. */
  setGeneration(value: number): void {
    this.generation = value >>> 0;
  }

  /**
   * Finds a path from (sx, sy) to (gx, gy). Returns the number of cells written to `path`
   * (0 when already there) or -1 when there is none, in which case the caller places the
   * walker on its goal.
   */
  findPath(sx: number, sy: number, gx: number, gy: number): number {
    const { width, height, grid } = this;
    this.goalCell = -1;
    if (sx < 0 || sy < 0 || sx >= width || sy >= height) return -1;
    let goal = gy * width + gx;
    const goalInside = gx >= 0 && gy >= 0 && gx < width && gy < height;
    if (!goalInside || grid[goal] === BLOCKED) {
      goal = nearestWalkable(grid, width, height, gx, gy, GOAL_RADIUS);
      if (goal < 0) return -1;
    }
    this.goalCell = goal;
    const start = sy * width + sx;
    if (start === goal) {
      this.lastCost = 0;
      return 0;
    }
    if (this.search(start, goal)) return this.writePath(start, goal, 0);
    const alt = nearestWalkable(grid, width, height, sx, sy, START_RADIUS, grid[start] !== BLOCKED);
    if (alt < 0) return -1;
    if (alt === goal) {
      this.path[0] = alt;
      this.lastCost = 0;
      return 1;
    }
    if (!this.search(alt, goal)) return -1;
    this.path[0] = alt;
    return this.writePath(alt, goal, 1);
  }

  private search(start: number, goal: number): boolean {
    const { width, grid, g, parent, dir, seen, closed } = this;
    if (this.generation >= 0xfffffffe) {
      seen.fill(0);
      closed.fill(0);
      this.generation = 0;
    }
    const gen = ++this.generation;
    const gx = goal % width;
    const gy = (goal - gx) / width;
    const height = this.height;
    this.heapSize = 0;
    seen[start] = gen;
    g[start] = 0;
    parent[start] = -1;
    dir[start] = -1;
    this.push(start, 0);
    while (this.heapSize > 0) {
      const n = this.pop();
      if (closed[n] === gen) continue;
      closed[n] = gen;
      if (n === goal) {
        this.lastCost = g[n]!;
        return true;
      }
      const nx = n % width;
      const ny = (n - nx) / width;
      const gn = g[n]!;
      const dn = dir[n]!;
      for (let d = 0; d < 4; d++) {
        const mx = nx + DX[d]!;
        const my = ny + DY[d]!;
        if (mx < 0 || my < 0 || mx >= width || my >= height) continue;
        const m = my * width + mx;
        const cell = grid[m]!;
        if (cell === BLOCKED || closed[m] === gen) continue;
        let cost = cell === SEAT && m !== goal ? SEAT_STEP : STEP;
        if (dn >= 0 && dn !== d) cost += TURN;
        const ng = gn + cost;
        if (seen[m] !== gen || ng < g[m]!) {
          seen[m] = gen;
          g[m] = ng;
          parent[m] = n;
          dir[m] = d;
          this.push(m, ng + (Math.abs(mx - gx) + Math.abs(my - gy)) * HEURISTIC);
        }
      }
    }
    return false;
  }

  private writePath(start: number, goal: number, offset: number): number {
    let len = 0;
    for (let c = goal; c !== start; c = this.parent[c]!) len++;
    let i = offset + len - 1;
    for (let c = goal; c !== start; c = this.parent[c]!) this.path[i--] = c;
    return offset + len;
  }

  private growHeap(capacity: number): void {
    const node = new Int32Array(capacity);
    const f = new Float64Array(capacity);
    node.set(this.heapNode.subarray(0, this.heapSize));
    f.set(this.heapF.subarray(0, this.heapSize));
    this.heapNode = node;
    this.heapF = f;
    this.allocations += 2;
  }

  private push(node: number, f: number): void {
    if (this.heapSize === this.heapNode.length) this.growHeap(Math.max(16, this.heapNode.length * 2));
    const hn = this.heapNode;
    const hf = this.heapF;
    let i = this.heapSize++;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (hf[p]! <= f) break;
      hn[i] = hn[p]!;
      hf[i] = hf[p]!;
      i = p;
    }
    hn[i] = node;
    hf[i] = f;
  }

  private pop(): number {
    const hn = this.heapNode;
    const hf = this.heapF;
    const top = hn[0]!;
    const size = --this.heapSize;
    if (size > 0) {
      const node = hn[size]!;
      const f = hf[size]!;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        if (l >= size) break;
        const r = l + 1;
        const c = r < size && hf[r]! < hf[l]! ? r : l;
        if (hf[c]! >= f) break;
        hn[i] = hn[c]!;
        hf[i] = hf[c]!;
        i = c;
      }
      hn[i] = node;
      hf[i] = f;
    }
    return top;
  }
}
