// The graph view with a large knowledge graph in headless Chromium against the real back
// end: a document of 2,000 nodes and 6,000 edges in graphify-out/graph.json, from the click
// on the graph tab (a new browser each run: neither the view's chunk nor the renderer in any
// cache) to the network drawn and its layout stabilised and frozen, timed inside the page
// to the second animation frame after. Also the part spent solving the layout (from the
// network's first frame to the frozen picture), and the sizes of the view's chunk and of the
// renderer. Printed beside the target.
//   node bench/graph_bench.mjs [runs]    (from the repository root; default 3 runs;
//                                         TAVRINO_BIN, CHROMIUM_BIN as for the e2e scripts)
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { held, installFakeAgent, launchChromium, makeProject, prepareRun, serveRun, TAVRINO_BIN } from '../ui/e2e/support.mjs';
import { connectedPage, median, projectContext } from './page_support.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const NODES = 2000;
const EDGES = 6000;
const TARGET_MS = 6000;

/** A graph shaped like code: 40 communities, most edges inside a community, a pseudo-random but fixed draw. */
function bigGraph() {
  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const communities = 40;
  const nodes = Array.from({ length: NODES }, (_, i) => ({
    id: `sym-${i}`,
    label: `simbolo_${i}`,
    source_file: `src/pacote${i % communities}/arquivo${i % 97}.ts`,
    community: i % communities,
    community_name: `Módulo ${i % communities}`,
  }));
  const edges = [];
  for (let e = 0; e < EDGES; e++) {
    const a = Math.floor(rand() * NODES);
    let b;
    if (rand() < 0.8) {
      const c = a % communities;
      b = c + communities * Math.floor(rand() * (NODES / communities));
    } else b = Math.floor(rand() * NODES);
    edges.push({ source: `sym-${a}`, target: `sym-${b}`, relation: 'calls', weight: 0.5 + rand() * 2 });
  }
  return { nodes, edges };
}

async function timeGraph(browser, address, folder) {
  const context = await projectContext(browser, folder);
  const page = await connectedPage(context, address);
  const result = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const tab = document.querySelector('[role="tab"][data-tab="graph"]');
        if (!tab) return reject(new Error('no graph tab'));
        const start = performance.now();
        let drawing = null;
        tab.click();
        const tick = () => {
          const phase = document.querySelector('[data-testid="graph-network"]')?.getAttribute('data-phase');
          if (phase === 'drawing' && drawing === null) drawing = performance.now();
          if (phase === 'stable') {
            const stable = performance.now();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve({ total: performance.now() - start, layout: stable - (drawing ?? stable) })));
          } else if (phase === 'failed' || performance.now() - start > 120_000) reject(new Error(`the network did not stabilise (${phase})`));
          else requestAnimationFrame(tick);
        };
        tick();
      }),
  );
  const footer = await page.getByTestId('graph-footer').textContent();
  await page.screenshot({ path: '/tmp/tavrino-graph-bench-shots/graph-2000.png' });
  await context.close();
  return { ...result, footer };
}

async function main() {
  const env = prepareRun('tavrino-graph-bench-', '/tmp/tavrino-graph-bench-shots');
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const project = makeProject(env.root, 'grafo-grande');
  mkdirSync(path.join(project, 'graphify-out'));
  const file = path.join(project, 'graphify-out', 'graph.json');
  writeFileSync(file, JSON.stringify(bigGraph()));
  const { address } = await serveRun(env);
  const totals = [];
  const layouts = [];
  let footer = '';
  for (let r = 0; r < RUNS; r++) {
    held.browser = await launchChromium(env.home);
    const got = await timeGraph(held.browser, address, project);
    totals.push(got.total);
    layouts.push(got.layout);
    footer = got.footer;
    await held.browser.close();
    held.browser = null;
  }
  const dist = path.join(path.dirname(TAVRINO_BIN), 'ui-dist');
  const chunk = readdirSync(path.join(dist, 'assets')).filter((f) => /^GraphView-.*\.js$/.test(f)).map((f) => statSync(path.join(dist, 'assets', f)).size).reduce((a, b) => a + b, 0);
  const vendor = statSync(path.join(dist, 'vendor', 'vis-network.min.js')).size;
  const row = (what, xs, target) =>
    console.log(
      `${what.padEnd(52)} median ${median(xs).toFixed(0).padStart(5)} ms  (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})` +
        (target ? `  target ≤ ${target} ms  → ${(median(xs) / target).toFixed(2)} of the target` : ''),
    );
  console.log(`document: ${(statSync(file).size / 1024 / 1024).toFixed(2)} MiB, ${RUNS} runs, footer "${footer}"`);
  row(`${NODES} nodes, ${EDGES} edges: tab click to stable picture`, totals, TARGET_MS);
  row('  of which: the network shown to its frozen picture', layouts, 0);
  console.log(`graph view chunk: ${(chunk / 1024).toFixed(1)} KiB; renderer /vendor/vis-network.min.js: ${(vendor / 1024).toFixed(1)} KiB`);
}

try {
  await main();
} finally {
  if (held.browser) await held.browser.close().catch(() => {});
  const { cleanUp } = await import('../ui/e2e/support.mjs');
  await cleanUp();
}
