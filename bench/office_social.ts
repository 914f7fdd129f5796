// The office's social life, headless: 30 simulated minutes with nine characters at "lively"
// (members going to work and back now and then), timed in node. Target: at most 5 s.
// Run: cd ui && npx vite-node ../bench/office_social.ts

import { mulberry32 } from '../ui/src/office/engine/random';
import { makeSim, SIM_IDS } from '../ui/src/office/social/simkit';

const TARGET_MS = 5000;
const FRAME_MS = 1000 / 60;
const FRAMES = Math.round((30 * 60_000) / FRAME_MS);

function run(seed: number): { ms: number; gatherings: number; events: number } {
  const s = makeSim(seed);
  const flips = mulberry32(seed * 31 + 7);
  const seen = new Set<number>();
  const t0 = performance.now();
  for (let i = 0; i < FRAMES; i++) {
    s.frame(FRAME_MS);
    if (i % 1800 === 1799) {
      const id = SIM_IDS[1 + Math.floor(flips() * 8)]!;
      s.setStatus(id, s.status(id) === 'idle' ? 'working' : 'idle');
    }
    for (const g of s.social.gatherings()) seen.add(g.id);
  }
  return { ms: performance.now() - t0, gatherings: seen.size, events: s.social.events.recent().length };
}

const runs = [1, 2, 3].map(run);
const worst = Math.max(...runs.map((r) => r.ms));
console.log(`office social: 30 simulated minutes, 9 characters, ${FRAMES} frames at 60 fps`);
for (const r of runs) console.log(`  ${r.ms.toFixed(0)} ms  (${r.gatherings} gatherings, ${r.events} finished matches)`);
console.log(`worst ${worst.toFixed(0)} ms  target <= ${TARGET_MS} ms  ${worst <= TARGET_MS ? 'OK' : 'SLOW'}`);
