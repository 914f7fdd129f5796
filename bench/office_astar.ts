// The office path finder on the full building (shared rooms, corridor and one team room:
// 3 columns, 48 × 29 tiles): 10,000 searches between random walkable tiles after a warm-up,
// with the mean and 95th percentile per search and proof that a search allocates nothing.
//   cd ui && npx vite-node ../bench/office_astar.ts
// (node --expose-gc adds a heap check: NODE_OPTIONS=--expose-gc npx vite-node ...)

import { mulberry32 } from '../ui/src/office/engine/random';
import { layoutBuilding } from '../ui/src/office/world/layout';
import { PathFinder } from '../ui/src/office/world/pathfinding';
import { generateTeamRoom, themeFor } from '../ui/src/office/world/teamroom';

const SEARCHES = 10_000;
const WARMUP = 2_000;
const TARGET_MEAN_MS = 0.1;

const seed = 20240611;
const room = generateTeamRoom('/workspace', 'TAVRINO', 0, seed, themeFor(seed));
const layout = layoutBuilding([{ slot: 0, area: room }]);
const walkable: number[] = [];
for (let i = 0; i < layout.grid.length; i++) if (layout.grid[i] !== 0) walkable.push(i);

const rnd = mulberry32(7);
const pairs = new Int32Array((SEARCHES + WARMUP) * 2);
for (let i = 0; i < pairs.length; i++) pairs[i] = walkable[Math.floor(rnd() * walkable.length)]!;

const pf = new PathFinder();
pf.setGrid(layout.grid, layout.width, layout.height);
const w = layout.width;
let found = 0;
let steps = 0;
for (let i = 0; i < WARMUP; i++) {
  const a = pairs[2 * i]!;
  const b = pairs[2 * i + 1]!;
  pf.findPath(a % w, (a / w) | 0, b % w, (b / w) | 0);
}

const gc = (globalThis as { gc?: () => void }).gc;
gc?.();
const heapBefore = process.memoryUsage().heapUsed;
const allocationsBefore = pf.allocations;
const times = new Float64Array(SEARCHES);
for (let i = 0; i < SEARCHES; i++) {
  const a = pairs[2 * (WARMUP + i)]!;
  const b = pairs[2 * (WARMUP + i) + 1]!;
  const t0 = performance.now();
  const len = pf.findPath(a % w, (a / w) | 0, b % w, (b / w) | 0);
  times[i] = performance.now() - t0;
  if (len >= 0) {
    found++;
    steps += len;
  }
}
const allocationsAfter = pf.allocations;
gc?.();
const heapAfter = process.memoryUsage().heapUsed;

times.sort();
let sum = 0;
for (const t of times) sum += t;
const mean = sum / SEARCHES;
const p95 = times[Math.floor(SEARCHES * 0.95)]!;

console.log(`office A*: ${layout.width}×${layout.height} grid, ${walkable.length} walkable tiles, ${SEARCHES} searches after ${WARMUP} warm-up`);
console.log(`  paths found ${found}/${SEARCHES}, mean length ${(steps / Math.max(1, found)).toFixed(1)} tiles`);
console.log(`  mean  ${mean.toFixed(4)} ms per search   (target ≤ ${TARGET_MEAN_MS} ms)  ${mean <= TARGET_MEAN_MS ? 'ok' : 'MISSED'}`);
console.log(`  p95   ${p95.toFixed(4)} ms per search`);
console.log(`  buffer allocations during the run: ${allocationsAfter - allocationsBefore}   (target 0)  ${allocationsAfter === allocationsBefore ? 'ok' : 'MISSED'}`);
if (gc) {
  console.log(`  heapUsed after gc: ${heapBefore} → ${heapAfter} bytes (${heapAfter - heapBefore >= 0 ? '+' : ''}${heapAfter - heapBefore})`);
} else {
  console.log('  heap check skipped (run with NODE_OPTIONS=--expose-gc to add it)');
}
if (mean > TARGET_MEAN_MS || allocationsAfter !== allocationsBefore) process.exitCode = 1;
