// The history view over a large database, in headless Chromium against the real back end:
// 10,000 squad runs and 50,000 agent runs written into tavrino.db with the sqlite3 shell
// while the program is stopped, then the time from the click on the "Histórico" tab to the
// second animation frame after the first page (100 cards) and the metric tiles are in the
// DOM (painted). Cold: a new browser, the view's chunk not loaded yet; warm: the tab left
// and opened again. Printed beside the target, and beside the sqlite3 shell running the
// view's four queries (the first page and the three of the metrics) on the same file.
//   node bench/history_bench.mjs [runs]   (from the repository root; default 5 runs;
//                                          TAVRINO_BIN, CHROMIUM_BIN as for the e2e scripts)
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { held, installFakeAgent, launchChromium, makeProject, prepareRun, serveRun } from '../ui/e2e/support.mjs';
import { connectedPage, median, projectContext } from './page_support.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const SQUAD_RUNS = 10_000;
const AGENT_RUNS = 50_000;
const TARGET_MS = 500;

/** The seeding script: recursive CTEs, so that sqlite3 makes the rows itself in one transaction. */
function seedSql(folder) {
  const quoted = folder.replace(/'/g, "''");
  return `
PRAGMA foreign_keys = ON;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${SQUAD_RUNS})
INSERT INTO squad_runs (id, briefing, squad_name, branch_name, folder, total_cost, total_tokens, status, created_at)
SELECT printf('squad-run-b%07d', i), 'Briefing de carga número ' || i || ': ajustar a tela, as rotas e os testes',
       CASE i % 5 WHEN 0 THEN 'Web' WHEN 1 THEN 'Dados' WHEN 2 THEN 'Mobile' WHEN 3 THEN 'Infra' ELSE 'QA' END,
       printf('squad-run-b%07d', i), '${quoted}', 0.05 + (i % 97) / 100.0, 1000 + i % 5000,
       CASE i % 7 WHEN 0 THEN 'failed' WHEN 1 THEN 'rolled_back' ELSE 'completed' END,
       datetime('now', printf('-%d seconds', ${SQUAD_RUNS} - i))
FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${AGENT_RUNS})
INSERT INTO squad_agent_runs (id, squad_run_id, role, cost, tokens, status, created_at)
SELECT printf('agent-%08d', i), printf('squad-run-b%07d', i % ${SQUAD_RUNS}),
       CASE i % 6 WHEN 0 THEN 'Arquiteto' WHEN 1 THEN 'Backend' WHEN 2 THEN 'Frontend' WHEN 3 THEN 'QA' WHEN 4 THEN 'DevOps' ELSE 'Revisor' END,
       0.01 + (i % 13) / 100.0, 200 + i % 900, CASE i % 9 WHEN 0 THEN 'failed' ELSE 'completed' END,
       datetime('now', printf('-%d seconds', ${AGENT_RUNS} - i))
FROM n;
COMMIT;
`;
}

// The view's queries as the back end sends them (first page and metrics).
const VIEW_SQL = `
SELECT id, briefing, squad_name, branch_name, folder, total_cost, total_tokens, status, COALESCE(created_at, '') FROM squad_runs ORDER BY created_at DESC, rowid DESC LIMIT 100 OFFSET 0;
SELECT COUNT(*), COALESCE(SUM(total_cost), 0.0), COALESCE(SUM(total_tokens), 0) FROM squad_runs;
SELECT squad_name, COUNT(*), COALESCE(SUM(total_cost), 0.0), COALESCE(SUM(total_tokens), 0) FROM squad_runs GROUP BY squad_name ORDER BY SUM(total_cost) DESC;
SELECT role, COUNT(*), COALESCE(SUM(cost), 0.0), COALESCE(SUM(tokens), 0) FROM squad_agent_runs GROUP BY role ORDER BY SUM(cost) DESC LIMIT 10;
`;

/** Opens the tab inside the page and resolves with the ms until 100 cards and the tiles are painted. */
function timeTab(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const tab = document.querySelector('[role="tab"][data-tab="history"]');
        if (!(tab instanceof HTMLElement)) return reject(new Error('no history tab'));
        const start = performance.now();
        tab.click();
        const deadline = start + 30_000;
        const tick = () => {
          const cards = document.querySelectorAll('[data-testid="history-run"]').length;
          const tiles = document.querySelector('[data-testid="tile-runs"]')?.textContent === '10000';
          if (cards === 100 && tiles) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          else if (performance.now() > deadline) reject(new Error(`not painted in 30 s (${cards} cards)`));
          else requestAnimationFrame(tick);
        };
        tick();
      }),
  );
}

async function main() {
  const env = prepareRun('tavrino-history-bench-', '/tmp/tavrino-history-bench-shots');
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const project = makeProject(env.root, 'carga');
  const db = path.join(env.root, 'data', 'com.velmor.tavrino', 'tavrino.db');

  // A first start creates and migrates the database; the rows go in while it is stopped.
  const first = await serveRun(env);
  first.tavrino.child.kill('SIGTERM');
  await first.tavrino.exited;
  const sqlFile = path.join(env.root, 'seed.sql');
  writeFileSync(sqlFile, seedSql(project));
  let t = performance.now();
  execFileSync('sqlite3', [db, `.read ${sqlFile}`]);
  const seedMs = performance.now() - t;

  const { address } = await serveRun(env);
  const cold = [];
  const warm = [];
  for (let r = 0; r < RUNS; r++) {
    held.browser = await launchChromium(env.home);
    const context = await projectContext(held.browser, project);
    const page = await connectedPage(context, address);
    cold.push(await timeTab(page));
    await page.locator('[role="tab"][data-tab="cockpit"]').click();
    await page.getByTestId('history-view').waitFor({ state: 'detached', timeout: 20_000 });
    warm.push(await timeTab(page));
    await context.close();
    await held.browser.close();
    held.browser = null;
  }

  // The reference: the sqlite3 shell, a fresh process each time, on the same file.
  const shell = [];
  for (let r = 0; r < RUNS; r++) {
    t = performance.now();
    execFileSync('sqlite3', ['-readonly', db, VIEW_SQL], { maxBuffer: 16 * 1024 * 1024 });
    shell.push(performance.now() - t);
  }

  const row = (what, xs, target) =>
    console.log(
      `${what.padEnd(44)} median ${median(xs).toFixed(0).padStart(5)} ms  (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})` +
        (target ? `  target ≤ ${target} ms  → ${(median(xs) / target).toFixed(2)} of the target` : ''),
    );
  console.log(`database: ${SQUAD_RUNS} runs, ${AGENT_RUNS} agent runs (seeded by sqlite3 in ${seedMs.toFixed(0)} ms), ${RUNS} runs`);
  row('history page 0 + metrics, cold (new browser)', cold, TARGET_MS);
  row('history page 0 + metrics, warm (chunk loaded)', warm, TARGET_MS);
  row('sqlite3 shell, the same four queries', shell, null);
  console.log(`page 0 + metrics, warm, against the sqlite3 shell: ${(median(warm) / median(shell)).toFixed(2)}×`);
}

try {
  await main();
} finally {
  if (held.browser) await held.browser.close().catch(() => {});
  const { cleanUp } = await import('../ui/e2e/support.mjs');
  await cleanUp();
}
