// Builds the office renderer's harness, opens it in Chromium at a few sizes, zooms and
// situations, saves a picture of each and prints the frame times and cache sizes.
//   flock /tmp/tavrino-build.lock node src/office/render/shots.mjs [outDir]   (from ui/)
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, '../../..');
const out = path.resolve(process.argv[2] ?? '/tmp/office-shots');
const build = '/tmp/office-harness-build';
mkdirSync(out, { recursive: true });

const built = spawnSync('npx', ['vite', 'build', '--config', path.join(here, 'harness.vite.config.ts'), '--outDir', build, '--logLevel', 'warn'], { cwd: ui, encoding: 'utf8' });
if (built.status !== 0) {
  console.error(built.stderr || built.error);
  process.exit(1);
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const rel = url.pathname.replace(/^\/office-harness\//, '');
  const file = path.resolve(build, rel || 'harness.html');
  if (!file.startsWith(build) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}/office-harness/harness.html`;

const shots = [
  ['overview-1400', 1400, 900, 'world=fixture&zoom=1.5'],
  ['overview-800', 800, 550, 'world=fixture&zoom=0.75'],
  ['team-z3', 1400, 900, 'world=fixture&zoom=3&cx=640&cy=110&select=m0&hover=pilot&bubbles=all'],
  ['shared-z2', 1400, 900, 'world=fixture&zoom=2&cx=256&cy=232'],
  ['night-party', 1400, 900, 'world=fixture&zoom=1.5&hour=21&effect=party&light=1'],
  ['alarm-dark', 800, 550, 'world=fixture&zoom=1.25&cx=640&cy=200&effect=alarm&light=0.2&select=room'],
  ['building', 800, 550, 'world=fixture&zoom=2&cx=640&cy=110&phase=building&vis=0.5&light=0'],
  ['dawn-z4', 1400, 900, 'world=fixture&zoom=4&cx=620&cy=90&hour=6.6'],
  ['street-z3', 1400, 900, 'world=fixture&zoom=3&cx=200&cy=540'],
  ['bubbles-z6', 800, 550, 'world=fixture&zoom=6&cx=690&cy=90&bubbles=all'],
  ['sheet', 1400, 1100, 'sheet=1&scale=2'],
  ['sheet-big', 1400, 900, 'sheet=1&scale=5'],
  ['people', 1400, 1000, 'sheet=people&scale=3&rows=9'],
  ['people-1x', 600, 500, 'sheet=people&scale=1'],
  ['people-z6', 1400, 900, 'sheet=people&scale=6&rows=3'],
  ['held', 1400, 900, 'sheet=held&scale=3'],
  ['people-z12', 1400, 450, 'sheet=people&scale=12&rows=1'],
  ['seated-z8', 1400, 600, 'sheet=people&scale=8&rows=2&skip=7'],
  ['poses', 1800, 1420, 'sheet=poses&scale=4'],
  ['hair', 800, 1480, 'sheet=hair&scale=3'],
  ['room-sel', 800, 550, 'world=fixture&zoom=2&cx=640&cy=120&select=room'],
  ['rest-z5', 800, 550, 'world=fixture&zoom=5&cx=150&cy=320'],
  ['kitchen-z5', 800, 550, 'world=fixture&zoom=5&cx=340&cy=60'],
  ['real-1400', 1400, 900, 'zoom=1.5&hour=14'],
  ['real-1280-night', 1280, 800, 'zoom=1.5&hour=22&effect=party'],
  ['real-z3', 1400, 900, 'zoom=3&cx=640&cy=110&select=m0&bubbles=all'],
  ['real-800', 800, 550, 'zoom=0.75&effect=alarm'],
  ['real-grow', 1400, 900, 'zoom=1&later=3&wait=150'],
  ['perf-1280', 1280, 800, 'zoom=1.25&working=3&wait=600'],
  ['dpr2', 700, 450, 'zoom=2&cx=640&cy=110&dpr=2'],
  ['south-z2', 1400, 900, 'zoom=2&later=3&wait=330&cx=900&cy=380&reduced=1&bubbles=none'],
  ['grow-top', 1400, 900, 'zoom=1.6&later=5&wait=200&cx=1000&cy=40'],
  ['lounge-z5', 800, 550, 'world=fixture&zoom=5&cx=400&cy=380'],
  ['tv-futebol-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=futebol'],
  ['tv-goal-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=futebol&still=1&wait=1&at=4700'],
  ['tv-novela-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=novela'],
  ['tv-novela-heart-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=novela&at=5600'],
  ['tv-desenho-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=desenho'],
  ['tv-videogame-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=videogame'],
  ['tv-fighter-z5', 800, 550, 'world=fixture&zoom=5&cx=328&cy=300&tv=videogame&since=3000&at=3000'],
  ['arcade-z5', 800, 550, 'world=fixture&zoom=5&cx=480&cy=300&arcade=1'],
  ['arcade-idle-z5', 800, 550, 'world=fixture&zoom=5&cx=480&cy=300'],
  ['rps-coins-z4', 800, 550, 'world=fixture&zoom=4&cx=376&cy=400&social=1&wait=100'],
  ['rps-coins-z2', 800, 550, 'world=fixture&zoom=2&cx=376&cy=390&social=1&wait=60'],
];
const only = process.env.SHOTS ? new Set(process.env.SHOTS.split(',')) : null;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  for (const [name, w, h, query] of shots) {
    if (only && !only.has(name)) continue;
    const dpr = Number(new URLSearchParams(query).get('dpr') ?? 1);
    const page = await browser.newPage({ viewport: { width: w, height: h }, deviceScaleFactor: dpr });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.goto(`${origin}?${query}`);
    const wait = Number(new URLSearchParams(query).get('wait') ?? 90);
    await page.waitForFunction((n) => (window.officeHarness?.frames() ?? 0) > n, wait, { timeout: 20000 });
    await page.screenshot({ path: path.join(out, `${name}.png`) });
    if (errors.length) console.log(`${name} errors: ${errors.join(' | ')}`);
    if (query.includes('sheet')) {
      await page.close();
      continue;
    }
    const t = await page.evaluate(() => {
      const f = window.officeHarness.frameTimes;
      const rest = f.slice(1).sort((a, b) => a - b);
      const mean = rest.reduce((s, v) => s + v, 0) / rest.length;
      return { first: f[0], mean, p95: rest[Math.floor(rest.length * 0.95)], n: f.length, stats: window.officeHarness.stats() };
    });
    console.log(`${name}: first ${t.first.toFixed(1)} ms, mean ${t.mean.toFixed(2)} ms, p95 ${t.p95.toFixed(2)} ms over ${t.n}; figures ${t.stats.figures.size}, furniture ${t.stats.furniture.size}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
