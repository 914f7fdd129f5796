// The editor's hot paths in headless Chromium against the real back end: a 5 MB text file
// from its click in the explorer to its text on screen, cold (a new browser profile, the
// editor's chunk not loaded yet) and warm (chunk loaded); saving it; a directory of 5,000
// entries from its click to its rows on screen. Each figure is timed inside the page, from
// the click to the second animation frame after the result is in the DOM (painted), and
// printed beside its target. Also the size of the editor's chunk and of the first paint's
// bundle, from the build.
//   node bench/editor_bench.mjs [runs]    (from the repository root; default 5 runs;
//                                          TAVRINO_BIN, CHROMIUM_BIN as for the e2e scripts)
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { held, installFakeAgent, launchChromium, makeProject, prepareRun, serveRun, TAVRINO_BIN, until } from '../ui/e2e/support.mjs';
import { connectedPage, median, projectContext } from './page_support.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const FILE_MB = 5;
const DIR_ENTRIES = 5000;

function bigText(marker) {
  const line = (i) => `${String(i).padStart(6, '0')} ${marker} — a linha de um arquivo grande, com texto comum de código e prosa;`;
  const lines = [];
  let size = 0;
  for (let i = 0; size < FILE_MB * 1024 * 1024; i++) {
    const l = i === 0 ? marker : line(i);
    lines.push(l);
    size += Buffer.byteLength(l) + 1;
  }
  return `${lines.join('\n')}\n`;
}

function makeBenchProject(root) {
  const dir = makeProject(root, 'grande');
  for (let r = 0; r < RUNS + 1; r++) writeFileSync(path.join(dir, `big-${r}.txt`), bigText(`MARCADOR-${r}`));
  const many = path.join(dir, 'many');
  mkdirSync(many);
  for (let i = 0; i < DIR_ENTRIES; i++) writeFileSync(path.join(many, `arquivo-${String(i).padStart(4, '0')}.ts`), `export const n${i} = ${i};\n`);
  return dir;
}

/**
 * Clicks the explorer row named `name` inside the page and resolves with the milliseconds
 * until `done` (a predicate source evaluated in the page) holds and two frames have passed.
 */
function timeClick(page, name, done, arg) {
  return page.evaluate(
    ([rowName, doneSource, doneArg]) =>
      new Promise((resolve, reject) => {
        const isDone = new Function('arg', doneSource);
        const row = [...document.querySelectorAll('[data-testid="explorer-row"]')].find((r) => r.querySelector('.ed-row-name')?.textContent === rowName);
        if (!row) return reject(new Error(`no row ${rowName}`));
        const start = performance.now();
        row.click();
        const deadline = start + 30_000;
        const tick = () => {
          if (isDone(doneArg)) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          else if (performance.now() > deadline) reject(new Error(`${rowName}: not done in 30 s`));
          else requestAnimationFrame(tick);
        };
        tick();
      }),
    [name, done, arg],
  );
}

const TEXT_SHOWN = "return (document.querySelector('[data-testid=\"code-editor\"] .view-lines')?.textContent ?? '').includes(arg);";
// The explorer makes only the rows in sight: done when the list holds every entry and the
// directory's first entry is on screen.
const ROWS_SHOWN =
  "return Number(document.querySelector('.ed-rows')?.getAttribute('data-rows') ?? 0) > arg[0] && [...document.querySelectorAll('.ed-row-name')].some((el) => el.textContent === arg[1]);";

async function openEditor(browser, address, folder) {
  const context = await projectContext(browser, folder);
  const page = await connectedPage(context, address);
  await page.locator('[role="tab"][data-tab="editor"]').click();
  await page.locator('[data-testid="explorer-row"]').first().waitFor({ timeout: 20_000 });
  return { context, page };
}

async function closeActiveTab(page) {
  await page.locator('[data-testid="editor-tab"][aria-selected="true"] .ed-tab-close').click();
  const box = page.getByTestId('message-box');
  if (await box.isVisible().catch(() => false)) await box.getByTestId('message-box-accept').click();
}

function chunkSizes() {
  const dist = path.join(path.dirname(TAVRINO_BIN), 'ui-dist');
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const initial = [...html.matchAll(/(?:src|href)="\/?(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const files = readdirSync(path.join(dist, 'assets'));
  const size = (rel) => {
    const bytes = readFileSync(path.join(dist, rel));
    return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  };
  const sum = (list) => list.map(size).reduce((a, b) => ({ raw: a.raw + b.raw, gzip: a.gzip + b.gzip }), { raw: 0, gzip: 0 });
  const editorFiles = files.filter((f) => /^(monaco|editor\.worker|json\.worker|jsonMode|codicon|EditorView)-/.test(f)).map((f) => `assets/${f}`);
  return { initial: sum(initial), editor: sum(editorFiles), editorFiles };
}

const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;

async function main() {
  const env = prepareRun('tavrino-editor-bench-', '/tmp/tavrino-editor-bench-shots');
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const project = makeBenchProject(env.root);
  const { address } = await serveRun(env);
  const bytes = statSync(path.join(project, 'big-0.txt')).size;
  const cold = [];
  const warm = [];
  const save = [];
  const explorer = [];
  for (let r = 0; r < RUNS; r++) {
    // A new browser each run: nothing of the editor in any cache.
    held.browser = await launchChromium(env.home);
    const { context, page } = await openEditor(held.browser, address, project);
    cold.push(await timeClick(page, `big-${r}.txt`, TEXT_SHOWN, `MARCADOR-${r}`));
    await closeActiveTab(page);
    warm.push(await timeClick(page, `big-${RUNS}.txt`, TEXT_SHOWN, `MARCADOR-${RUNS}`));

    // Save: one character typed, Ctrl+S, until the toast says it is saved.
    await page.locator('[data-testid="code-editor"] .view-lines').click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('x');
    await until('dirty', async () => (await page.getByTestId('editor-status').textContent()) === 'Modificado');
    save.push(
      await page.evaluate(
        (label) =>
          new Promise((resolve) => {
            const start = performance.now();
            window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
            const tick = () => {
              const saved = [...document.querySelectorAll('[data-testid="toast"]')].some((t) => t.textContent?.includes(`Salvo: ${label}`));
              if (saved) resolve(performance.now() - start);
              else requestAnimationFrame(tick);
            };
            tick();
          }),
        `big-${RUNS}.txt`,
      ),
    );
    // Put the file back as it was for the next run.
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+S');
    await until('saved back', async () => (await page.getByTestId('editor-status').textContent()) === 'Salvo');

    explorer.push(await timeClick(page, 'many', ROWS_SHOWN, [DIR_ENTRIES, 'arquivo-0000.ts']));
    await context.close();
    await held.browser.close();
    held.browser = null;
  }

  const sizes = chunkSizes();
  const row = (what, xs, target) =>
    console.log(`${what.padEnd(44)} median ${median(xs).toFixed(0).padStart(5)} ms  (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})  target ≤ ${target} ms  → ${(median(xs) / target).toFixed(2)} of the target`);
  console.log(`file: ${(bytes / 1024 / 1024).toFixed(2)} MiB, ${DIR_ENTRIES} entries in the directory, ${RUNS} runs`);
  row('open 5 MB file, cold (new browser)', cold, 2500);
  row('open 5 MB file, warm (editor loaded)', warm, 1000);
  row('save 5 MB file', save, 500);
  row(`expand a directory of ${DIR_ENTRIES} entries`, explorer, 300);
  console.log(`first paint's bundle: ${kb(sizes.initial.raw)} (${kb(sizes.initial.gzip)} gzipped)`);
  console.log(`editor chunk and workers: ${kb(sizes.editor.raw)} (${kb(sizes.editor.gzip)} gzipped): ${sizes.editorFiles.map((f) => path.basename(f)).join(', ')}`);
}

try {
  await main();
} finally {
  if (held.browser) await held.browser.close().catch(() => {});
  const { cleanUp } = await import('../ui/e2e/support.mjs');
  await cleanUp();
}
