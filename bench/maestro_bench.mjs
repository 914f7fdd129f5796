// The Maestro's hot paths in headless Chromium against the real back end: an answer of
// 2,000 pieces (about 1 MB of Markdown) streamed through `maestro-chunk` while the view
// renders it, with every main-thread task over 50 ms caught by a 'longtask' observer in the
// page; and a conversation of 500 stored messages from the click on the tab to the messages
// on screen (painted: two frames after they are in the DOM), cold (the view's chunk not
// loaded yet) and warm. Each figure is printed beside its target.
//   node bench/maestro_bench.mjs [runs]   (from the repository root; default 3 runs;
//                                         TAVRINO_BIN, CHROMIUM_BIN as for the e2e scripts)
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { held, installFakeAgent, launchChromium, makeProject, prepareRun, serveRun } from '../ui/e2e/support.mjs';
import { connectedPage, median, projectContext } from './page_support.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const PIECES = 2000;
const PIECE_BYTES = 512;
const STORED = 500;
const LONG_TASK_MS = 50;
const OPEN_TARGET_MS = 400;

/** A stand-in for the agent CLI that prints PIECES pieces of Markdown, each in a write of its own. */
function writeStreamer(file) {
  writeFileSync(
    file,
    `const PIECES = ${PIECES}, BYTES = ${PIECE_BYTES};
const kinds = [
  (i) => '## Seção ' + i + '\\n\\n',
  (i) => 'O módulo **' + i + '** lê a fila, valida o pedido e grava o resultado; veja \`src/m' + i + '.ts\` e [a doc](https://example.com/' + i + '). ',
  (i) => '\\n\\n- item ' + i + ' com _ênfase_\\n- outro item\\n\\n',
  (i) => '| a | b |\\n|---|---|\\n| ' + i + ' | x |\\n\\n',
  (i) => '\\n\\n\\\`\\\`\\\`ts\\nconst v' + i + ' = await load(' + i + ');\\n\\\`\\\`\\\`\\n\\n',
];
let i = 0;
function pad(text) {
  while (Buffer.byteLength(text) < BYTES) text += 'texto de enchimento ';
  return text;
}
function next() {
  if (i >= PIECES) return;
  const text = pad(kinds[i % kinds.length](i));
  i += 1;
  process.stdout.write(text, () => setTimeout(next, 1));
}
next();
`,
  );
}

async function openPage(env, address, project) {
  held.browser = await launchChromium(env.home);
  const context = await projectContext(held.browser, project);
  await context.addInitScript(() => {
    window.__longTasks = [];
    try {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask', buffered: true });
    } catch {
      // no long-task timing in this browser
    }
  });
  let chunks = 0;
  let bytes = 0;
  const countChunks = ({ payload }) => {
    if (typeof payload !== 'string' || !payload.includes('"maestro-chunk"')) return;
    try {
      const frame = JSON.parse(payload);
      if (frame.event === 'maestro-chunk') {
        chunks += 1;
        bytes += Buffer.byteLength(frame.payload);
      }
    } catch {
      // not an event frame
    }
  };
  const page = await connectedPage(context, address, (p) => p.on('websocket', (ws) => ws.on('framereceived', countChunks)));
  return { context, page, stream: () => ({ chunks, bytes }) };
}

/** From the click on the tab: the newest messages painted, and all `count` of them in the page. */
function timeTab(page, count) {
  return page.evaluate(
    (want) =>
      new Promise((resolve, reject) => {
        const tab = document.querySelector('[role="tab"][data-tab="maestro"]');
        if (!(tab instanceof HTMLElement)) return reject(new Error('no maestro tab'));
        const start = performance.now();
        tab.click();
        const deadline = start + 30_000;
        let end = null;
        const tick = () => {
          const shown = document.querySelectorAll('[data-testid="maestro-message"]').length;
          if (end === null && shown > 0) {
            requestAnimationFrame(() => requestAnimationFrame(() => (end = performance.now() - start)));
            end = -1;
          }
          if (shown >= want && end !== null && end >= 0) requestAnimationFrame(() => requestAnimationFrame(() => resolve({ end, all: performance.now() - start })));
          else if (performance.now() > deadline) reject(new Error(`not painted in 30 s (${shown} messages)`));
          else requestAnimationFrame(tick);
        };
        tick();
      }),
    count,
  );
}

async function main() {
  const env = prepareRun('tavrino-maestro-bench-', '/tmp/tavrino-maestro-bench-shots');
  const streamer = path.join(env.root, 'streamer.cjs');
  writeStreamer(streamer);
  installFakeAgent(env.home, path.join(env.root, 'fakes'), `    exec "${process.execPath}" "${streamer}"\n`);
  const project = makeProject(env.root, 'conversa');
  const { address } = await serveRun(env);

  // ---- Streaming: 2,000 pieces while the view renders them ----------------------------------
  const streams = [];
  for (let r = 0; r < RUNS; r++) {
    const { context, page, stream } = await openPage(env, address, project);
    await page.locator('[role="tab"][data-tab="maestro"]').click();
    await page.getByTestId('maestro-view').waitFor({ timeout: 20_000 });
    await page.evaluate(() => new Promise((r2) => setTimeout(r2, 300)));
    const before = await page.getByTestId('maestro-message').count();
    const startedAt = await page.evaluate(() => performance.now());
    const t = performance.now();
    await page.getByTestId('maestro-input').fill(`pergunta longa ${r}`);
    await page.getByTestId('maestro-input').press('Enter');
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="maestro-message"]').length >= n + 2 && !document.querySelector('[data-testid="maestro-streaming"]'), before, { timeout: 120_000, polling: 100 });
    const wallMs = performance.now() - t;
    const tasks = await page.evaluate((from) => window.__longTasks.filter((e) => e.start >= from), startedAt);
    const { chunks, bytes } = stream();
    streams.push({ chunks, bytes, wallMs, tasks });
    await context.close();
    await held.browser.close();
    held.browser = null;
  }

  // ---- 500 stored messages ---------------------------------------------------------------------
  {
    const { context, page } = await openPage(env, address, project);
    await page.evaluate(async (n) => {
      const existing = (await window.tavrinoBridge.invoke('get_chat_messages', {})).length;
      for (let i = existing; i < n; i++) {
        const role = i % 2 === 0 ? 'user' : i % 10 === 9 ? 'critic' : 'maestro';
        const content =
          role === 'user'
            ? `Pergunta ${i}: como o módulo ${i} trata erros?`
            : `## Resposta ${i}\n\nO módulo **${i}** trata erros assim:\n\n- valida a entrada\n- registra em \`log_${i}\`\n\n| caso | ação |\n|---|---|\n| falha | repetir |\n\n\`\`\`ts\nthrow new Error('m${i}');\n\`\`\`\n`;
        await window.tavrinoBridge.invoke('save_chat_message', { role, content });
      }
    }, STORED);
    await context.close();
    await held.browser.close();
    held.browser = null;
  }
  const cold = [];
  const warm = [];
  for (let r = 0; r < RUNS; r++) {
    const { context, page } = await openPage(env, address, project);
    cold.push(await timeTab(page, STORED));
    await page.locator('[role="tab"][data-tab="cockpit"]').click();
    await page.getByTestId('maestro-view').waitFor({ state: 'detached', timeout: 20_000 });
    warm.push(await timeTab(page, STORED));
    await context.close();
    await held.browser.close();
    held.browser = null;
  }

  console.log(`streamed answers: ${RUNS} runs of ${PIECES} pieces of ${PIECE_BYTES} bytes from the CLI`);
  for (const [i, s] of streams.entries()) {
    const over = s.tasks.filter((e) => e.duration > LONG_TASK_MS);
    const longest = s.tasks.reduce((m, e) => Math.max(m, e.duration), 0);
    console.log(
      `  run ${i + 1}: ${s.chunks} maestro-chunk events, ${(s.bytes / 1048576).toFixed(2)} MB, answer stored after ${(s.wallMs / 1000).toFixed(1)} s; ` +
        `main-thread tasks over ${LONG_TASK_MS} ms: ${over.length} (longest ${longest.toFixed(0)} ms; target: none)`,
    );
  }
  const row = (what, xs) =>
    console.log(
      `${what.padEnd(44)} median ${median(xs).toFixed(0).padStart(5)} ms  (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})  target ≤ ${OPEN_TARGET_MS} ms  → ${(median(xs) / OPEN_TARGET_MS).toFixed(2)} of the target`,
    );
  row(`${STORED} stored: newest painted, cold`, cold.map((x) => x.end));
  row(`${STORED} stored: all ${STORED} in the page, cold`, cold.map((x) => x.all));
  row(`${STORED} stored: newest painted, warm`, warm.map((x) => x.end));
  row(`${STORED} stored: all ${STORED} in the page, warm`, warm.map((x) => x.all));
}

try {
  await main();
} finally {
  if (held.browser) await held.browser.close().catch(() => {});
  held.child?.kill('SIGTERM');
}
