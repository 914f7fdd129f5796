// End-to-end check of the cockpit's panes: a real `tavrino --serve` with fake agent CLIs
// first on its PATH, a real Chromium, and the cockpit harness page (src/cockpit/harness.*)
// served on the back end's own origin under its content security policy. Run from ui/:
// `node e2e/cockpit.mjs`.
//
// TAVRINO_BIN        the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN       the browser to drive (default /usr/bin/chromium; never downloaded)
// COCKPIT_BURST_MB   size of the output burst whose draining is measured (default 20; 0 skips it)
// COCKPIT_BURST_CASES  what drains it, comma-separated (default "bare,webgl/friendly,webgl/raw"):
//                    bare = a listener that only counts bytes (the back end's own pace, the
//                    reference); <renderer>/<view> = a task pane with the webgl or dom
//                    renderer showing its friendly (cards) or raw (terminal) view
// COCKPIT_BURST_RUNS how many times each case drains it, in turns (default 3); the summary
//                    gives medians with their range
//
// The harness is built here with its own Vite configuration, so it never enters the
// product's bundle; the browser gets it through request interception on the back end's
// origin, which leaves the bridge, its cookie and its origin checks exactly as for the app.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  UI_DIR,
  TAVRINO_BIN,
  CHROMIUM_BIN,
  CheckFailed,
  check,
  withTimeout,
  until,
  held,
  pageCall,
  startTavrino,
  runScript,
  activityCards,
  terminalText,
  terminalFlat,
  installFakeAgent,
  taskScenario,
} from './support.mjs';

const BURST_MB = Number(process.env.COCKPIT_BURST_MB ?? '20');
const BURST_CASES = (process.env.COCKPIT_BURST_CASES ?? 'bare,webgl/friendly,webgl/raw').split(',').filter(Boolean);
const BURST_RUNS = Math.max(1, Math.floor(Number(process.env.COCKPIT_BURST_RUNS ?? '3')) || 1);

const WHOLE_RUN_MS = 600_000;
const STEP_MS = 20_000;
const BURST_MS = 120_000;
const HARNESS_PREFIX = '/cockpit-harness/';

// ---- Set-up ------------------------------------------------------------------------------

function buildHarness(outDir) {
  const vite = path.join(UI_DIR, 'node_modules', '.bin', 'vite');
  const result = spawnSync(
    vite,
    ['build', '--config', 'src/cockpit/harness.vite.config.ts', '--outDir', outDir, '--logLevel', 'warn'],
    { cwd: UI_DIR, encoding: 'utf8', timeout: 120_000 },
  );
  check(result.status === 0, 'the cockpit harness builds', `${result.stderr || result.error}`);
}

const CONTENT_TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

// Serves the built harness under HARNESS_PREFIX on the back end's origin, with the headers
// the back end gives its own pages.
async function serveHarness(context, origin, harnessDir, pageHeaders) {
  await context.route(`${origin}${HARNESS_PREFIX}**`, async (route) => {
    const url = new URL(route.request().url());
    const rel = decodeURIComponent(url.pathname.slice(HARNESS_PREFIX.length));
    const file = path.resolve(harnessDir, rel);
    if (!file.startsWith(harnessDir + path.sep) || !existsSync(file)) {
      await route.fulfill({ status: 404, body: 'not found' });
      return;
    }
    await route.fulfill({
      status: 200,
      headers: {
        'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
        'content-security-policy': pageHeaders['content-security-policy'],
        'x-content-type-options': 'nosniff',
        'referrer-policy': 'no-referrer',
        'cache-control': 'no-store',
      },
      body: readFileSync(file),
    });
  });
}

async function openHarness(context, origin, query) {
  const page = await context.newPage();
  const errors = [];
  const warnings = [];
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`${msg.text()} (${msg.location().url})`);
    if (msg.type() === 'warning') warnings.push(msg.text());
  });
  held.page = page;
  await page.goto(`${origin}${HARNESS_PREFIX}harness.html?${new URLSearchParams(query)}`, { timeout: STEP_MS });
  await page
    .locator('[data-testid="bridge-status"][data-status="connected"]')
    .waitFor({ timeout: STEP_MS })
    .catch(async () => {
      const status = await page.getByTestId('bridge-status').getAttribute('data-status').catch(() => null);
      throw new CheckFailed(`the harness never connected to the bridge (status ${status}; page errors: ${errors.join(' | ')})`);
    });
  return { page, errors, warnings };
}

// About `megabytes` of output shaped like a long agent run, as already-rendered lines (the
// runner passes lines that are not JSON through as they are), then the result event.
function writeBurst(file, megabytes) {
  const target = megabytes * 1024 * 1024;
  const parts = [];
  let size = 0;
  let block = 0;
  while (size < target) {
    const text =
      `\x1b[38;5;214m● \x1b[1;37mBash\x1b[0m \x1b[90m# Bloco ${block}\x1b[0m\n` +
      `  \x1b[33m$ npm test -- src/modulo_${block}.ts\x1b[0m\n` +
      `  \x1b[90m⎿  ${block % 97} passed\x1b[0m\n` +
      `Ajustando a função de validação do módulo ${block}: ação, configuração, índice — ✓ ok\n` +
      `\x1b[38;5;76m● \x1b[1;37mEdit\x1b[0m \x1b[90msrc/modulo_${block}.ts\x1b[0m\n` +
      `  \x1b[32m✔\x1b[0m \x1b[90mConcluído\x1b[0m\n`;
    parts.push(text);
    size += Buffer.byteLength(text);
    block++;
  }
  parts.push(
    `${JSON.stringify({ type: 'result', subtype: 'success', total_cost_usd: 1.5, usage: { input_tokens: 90000, output_tokens: 10000 } })}\n`,
  );
  writeFileSync(file, parts.join(''));
  return { blocks: block, bytes: size };
}

// ---- The run ------------------------------------------------------------------------------

async function run() {
  check(existsSync(TAVRINO_BIN), `tavrino executable at ${TAVRINO_BIN}`, 'not found; build it or set TAVRINO_BIN');
  check(existsSync(CHROMIUM_BIN), `chromium at ${CHROMIUM_BIN}`, 'not found; set CHROMIUM_BIN');

  held.tmp = mkdtempSync(path.join(tmpdir(), 'tavrino-cockpit-'));
  const tmp = held.tmp;
  const harnessDir = path.join(tmp, 'harness');
  buildHarness(harnessDir);

  const dataHome = path.join(tmp, 'data');
  const home = path.join(tmp, 'home');
  const ws = path.join(tmp, 'projeto com espaço');
  const state = path.join(tmp, 'task-state');
  const scenario = path.join(tmp, 'scenario.txt');
  for (const dir of [dataHome, home, ws, state]) mkdirSync(dir, { recursive: true });
  installFakeAgent(home, path.join(tmp, 'fakes'));

  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    HOME: home,
    FAKE_TASK_STATE: state,
    FAKE_TASK_SCENARIO: scenario,
  };
  delete env.TAVRINO_TOKEN;
  delete env.TAVRINO_TASK_TIMEOUT_SECS;
  const tavrino = startTavrino(env);
  const line = await withTimeout(tavrino.firstLine, STEP_MS, 'waiting for the address line');
  const match = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([^\s&#]+))$/.exec(line);
  check(match !== null, 'tavrino prints its address line', JSON.stringify(line));
  const [, address, portText] = match;
  const origin = `http://127.0.0.1:${portText}`;

  held.browser = await withTimeout(
    chromium.launch({
      executablePath: CHROMIUM_BIN,
      args: [
        '--headless',
        '--no-sandbox',
        // WebGL through the software rasteriser, so the terminals' WebGL renderer runs here too.
        '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
      env: { ...process.env, HOME: home },
      timeout: STEP_MS,
    }),
    STEP_MS,
    'launching chromium',
  );
  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 } });
  const first = await context.newPage();
  const response = await first.goto(address, { timeout: STEP_MS });
  check(response?.status() === 200, 'the printed address trades the secret for the cookie', `status ${response?.status()}`);
  const pageHeaders = response.headers();
  check(Boolean(pageHeaders['content-security-policy']), 'the back end sends its content security policy');
  await first.close();
  await serveHarness(context, origin, harnessDir, pageHeaders);
  // Pages answered by request interception have no address of their own, so Chromium takes
  // them for public pages reaching into the loopback network and asks first; the app itself
  // comes from the back end and is not asked.
  await context.grantPermissions(['local-network-access'], { origin });

  // ---- Pilot and extra pane ------------------------------------------------------------
  const taskId = 'e2e-task-0001';
  let { page, errors, warnings } = await openHarness(context, origin, {
    folder: ws,
    extra: '1',
    tasks: `${taskId}:Backend`,
    renderer: 'dom',
  });
  const pilot = page.getByTestId('pilot-pane');
  const pilotTerm = pilot.getByTestId('pilot-terminal');
  // Maximised, the pilot has room for its long directive on screen (the terminal shows its
  // last rows only), and the other panes are hidden but still there.
  await pilot.getByTitle('Maximizar').click();
  check(
    (await page.locator('.ck-grid-cell:not([hidden])').count()) === 1 && (await page.locator('.ck-grid-cell').count()) === 3,
    'a maximised pane fills the grid and hides the others',
  );
  await until('the pilot process is ready', async () => (await terminalText(pilotTerm)).includes('READY'));
  // The directive fills more than a screen: the arguments are at the top of the scrollback.
  await pilotTerm.hover();
  const pilotText = await until('the pilot shows its arguments', async () => {
    await page.mouse.wheel(0, -100_000);
    const t = await terminalFlat(pilotTerm);
    return t.includes('ARGS:') ? t : null;
  });
  await page.mouse.wheel(0, 100_000);
  check(
    /ARGS: \[--permission-mode\] \[[^\]]+\] \[--effort\] \[high\] \[--append-system-prompt\]/.test(pilotText),
    'the pilot starts the agent in a pseudo-terminal with the pilot arguments',
    pilotText.slice(0, 200),
  );
  check(pilotText.includes('ENV TERM=xterm-256color'), 'the pilot runs in a terminal', pilotText);
  const pilotId = await pilotTerm.getAttribute('data-agent-id');
  check(/^[0-9a-f]{8}-[0-9a-f-]{27}$/.test(pilotId ?? ''), 'the pilot container is tagged with its UUID', pilotId);
  check(
    (await pilot.locator('.ck-pane-id').innerText()) === `#${pilotId.slice(0, 6)}`,
    'the pilot header names its id',
  );
  check((await pilot.locator('.ck-chip').innerText()) === 'Claude Code CLI', 'the pilot chip reads "Claude Code CLI"');
  await pilot.getByTitle('Restaurar').click();
  check((await page.locator('.ck-grid-cell:not([hidden])').count()) === 3, 'restoring shows every pane again');

  const extra = page.locator('[data-testid^="extra-pane-"]');
  const extraTerm = extra.getByTestId('extra-terminal');
  const extraText = await until('the extra pane shows its arguments', async () => {
    const t = await terminalFlat(extraTerm);
    return t.includes('READY') ? t : null;
  });
  check(
    extraText.includes('ARGS: [--permission-mode]') && !extraText.includes('--append-system-prompt'),
    'an extra pane starts the agent without the pilot directive',
    extraText.slice(0, 200),
  );
  check((await extra.locator('.ck-pane-name').innerText()) === 'pane-1', 'the extra pane is named pane-1');
  const stored = await page.evaluate((key) => localStorage.getItem(key), `ade_extra_panes_${ws}`);
  check(/^\[\{"id":"extra-\d+","name":"pane-1"\}\]$/.test(stored ?? ''), 'the extra-pane list is stored per folder', stored);

  // Typing reaches the process, and its echo comes back.
  await pilotTerm.click();
  await page.keyboard.type('olá, piloto');
  await page.keyboard.press('Enter');
  await until('the typed line is echoed by the process', async () =>
    (await terminalText(pilotTerm)).includes('ECHO olá, piloto'),
  );
  check(true, 'typing in the pilot reaches the process and its echo appears');

  // A file dropped on the terminal is typed in, quoted because of its space, with one space after.
  await pilotTerm.evaluate((el) => {
    const data = new DataTransfer();
    data.items.add(new File(['x'], 'meu arquivo.txt', { type: 'text/plain' }));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    }
  });
  await page.getByText('Arquivo anexado ao terminal!').waitFor({ timeout: STEP_MS });
  await pilotTerm.click();
  await page.keyboard.type('|');
  await page.keyboard.press('Enter');
  await until('the dropped name is echoed', async () =>
    (await terminalText(pilotTerm)).split('\n').includes('ECHO "meu arquivo.txt" |'),
  );
  check(true, 'a dropped file reaches the terminal in double quotes, followed by one space');

  // The pseudo-terminal has the size of the terminal on screen, and follows the window.
  const sizeOf = async () => [Number(await pilotTerm.getAttribute('data-rows')), Number(await pilotTerm.getAttribute('data-cols'))];
  // The terminal may refit more than once while the layout settles, so the size asked
  // about is the one on screen when the answer comes.
  const askSize = async () => {
    await pilotTerm.click();
    await page.keyboard.type('size');
    await page.keyboard.press('Enter');
    return until('the process reports the size on screen', async () => {
      const [rows, cols] = await sizeOf();
      const lines = (await terminalText(pilotTerm)).split('\n').filter((l) => l.startsWith('SIZE '));
      return lines.at(-1) === `SIZE ${rows} ${cols}` ? [rows, cols] : null;
    });
  };
  const [rows1, cols1] = await sizeOf();
  check(rows1 > 2 && cols1 > 10, 'the pilot terminal was fitted to its pane', `${rows1}x${cols1}`);
  const [rows1b, cols1b] = await askSize();
  check(true, `the pseudo-terminal has the terminal's size (${rows1b} rows, ${cols1b} columns)`);
  await page.setViewportSize({ width: 1000, height: 640 });
  await until('the terminal refits after the window shrinks', async () => {
    const [r, c] = await sizeOf();
    return r !== rows1 && c !== cols1 ? [r, c] : null;
  });
  const [rows2b, cols2b] = await askSize();
  check(rows2b !== rows1 && cols2b !== cols1, `resizing the window resizes the pseudo-terminal (${rows2b} rows, ${cols2b} columns)`);
  await page.setViewportSize({ width: 1400, height: 900 });

  // ---- A task: rendered output, activity cards, the final green line ---------------------
  writeFileSync(scenario, taskScenario(['[GIT MERGE CONFLICT] ensaio de conflito']));
  const spawned = await pageCall(page, 'spawn_task', { folder: ws, prompt: 'faça', effort: 'high', model: '', taskId });
  check(spawned.ok && spawned.value === taskId, 'spawn_task starts the task under the given id', JSON.stringify(spawned));
  const task = page.getByTestId(`task-pane-${taskId}`);
  await task.locator('[data-testid="task-status"][data-status="done"]').waitFor({ timeout: STEP_MS });
  check(true, 'the task pane shows the task as done');
  const cards = await until('the activity cards', async () => {
    const found = await activityCards(task);
    return found.some((c) => c.type === 'success') ? found : null;
  });
  const byType = (type) => cards.filter((c) => c.type === type);
  check(
    byType('bash').some((c) => c.title === 'Roda os testes' && c.chip === 'concluído' && c.detail === 'npm test'),
    'a Bash card with its description, command and result',
    JSON.stringify(cards),
  );
  check(
    byType('write').some((c) => c.title === 'Escrever src/app.ts' && c.chip === 'concluído'),
    'a Write card',
    JSON.stringify(cards),
  );
  check(byType('text').some((c) => c.title.includes('ação concluída')), 'the prose as a text card', JSON.stringify(cards));
  check(
    byType('success').length >= 1 && byType('success').every((c) => c.title === 'Tarefa concluída com sucesso'),
    'a success card',
    JSON.stringify(cards),
  );
  // The cards come from the parsing worker, whose script the page's policy lets in only
  // from the page's own origin: no fallback to parsing on the page was needed.
  const workers = page.workers().map((w) => w.url());
  check(
    workers.some((url) => url.startsWith(`${origin}${HARNESS_PREFIX}assets/activityWorker`)) &&
      !warnings.some((w) => w.includes('activity parser')),
    'the cards are parsed in a worker served from the page\'s own origin',
    `workers ${JSON.stringify(workers)}; warnings ${JSON.stringify(warnings)}`,
  );
  const operations = task.getByTestId('operations');
  check(
    (await operations.locator('summary').innerText()).includes('Operações Tavrino (1)') &&
      (await operations.locator('li.ck-red').count()) === 1,
    'the conflict line is among the operations, in red',
  );
  check((await task.getByTestId('task-usage').innerText()) === '1.2k tokens · $0.250', 'the usage chip shows tokens and cost');

  await task.getByRole('button', { name: 'Terminal', exact: true }).click();
  const taskTerm = task.getByTestId('task-terminal');
  const green = await until('the final green line in the terminal', async () =>
    taskTerm.locator('.xterm-rows span').evaluateAll((spans) =>
      spans.some((s) => s.textContent.includes('✔ Tarefa concluída com sucesso.') && s.className.includes('xterm-fg-2')),
    ),
  );
  check(green, 'the terminal ends with the green line "✔ Tarefa concluída com sucesso."');
  const taskText = await terminalText(taskTerm);
  check(
    taskText.includes('● Bash # Roda os testes') && taskText.includes('$ npm test') && taskText.includes('⎿  42 passed'),
    'the terminal shows the rendered output',
    taskText,
  );
  check(
    (await page.evaluate(() => localStorage.getItem('ade_agent_view_mode'))) === 'raw',
    'the view mode is stored when switched',
  );
  check(errors.length === 0, 'the harness logged no errors', errors.join(' | '));

  // ---- After a reload: the extra pane comes back, the task from its stored log ------------
  await page.close();
  ({ page, errors } = await openHarness(context, origin, { folder: ws, tasks: `${taskId}:Backend:done`, renderer: 'dom' }));
  const extraAgain = page.locator('[data-testid^="extra-pane-"]');
  check((await extraAgain.count()) === 1, 'the extra pane survives the reload');
  const reloadedTask = page.getByTestId(`task-pane-${taskId}`);
  const reloadedTerm = reloadedTask.getByTestId('task-terminal');
  await until('the stored log in the task terminal', async () =>
    (await terminalText(reloadedTerm)).includes('✔ Finalizado com sucesso.'),
  );
  await reloadedTask.getByRole('button', { name: 'Atividades', exact: true }).click();
  await until('the stored log as cards', async () => (await reloadedTask.locator('.ck-card-bash').count()) === 1);
  check(true, 'a reopened task pane shows the task from its stored log');

  // ---- The end of a process, and a restart ----------------------------------------------
  const extraPane = page.locator('[data-testid^="extra-pane-"]');
  const extraTerminal = extraPane.getByTestId('extra-terminal');
  await until('the new extra pane process', async () => (await terminalText(extraTerminal)).includes('READY'));
  const firstExtraId = await extraTerminal.getAttribute('data-agent-id');
  await extraTerminal.click();
  await page.keyboard.type('quit');
  await page.keyboard.press('Enter');
  await until('the pane shows "Encerrado"', async () => (await extraPane.locator('.ck-chip').innerText()) === 'Encerrado');
  check((await extraTerminal.getAttribute('data-agent-id')) === 'piloto', 'an exited pane has no process id');
  await extraPane.getByTitle('Reiniciar pane-1').click();
  await until('a restarted pane runs a new process', async () => {
    const id = await extraTerminal.getAttribute('data-agent-id');
    return id !== 'piloto' && id !== firstExtraId && (await extraPane.locator('.ck-chip').innerText()) === 'PTY Shell';
  });
  check(true, 'a process that quits leaves the pane "Encerrado", and "Reiniciar" starts a new one');

  // Closing the pane kills its process.
  const runningId = await extraTerminal.getAttribute('data-agent-id');
  await extraPane.getByTitle('Fechar Painel').click();
  await until('the pane goes away', async () => (await page.locator('[data-testid^="extra-pane-"]').count()) === 0);
  const killed = await until('the back end forgets the closed pane', async () => {
    const r = await pageCall(page, 'write_to_agent', { id: runningId, input: 'x' });
    return r.ok ? null : r;
  });
  check(killed.message.includes('not found'), 'closing a pane kills its process', JSON.stringify(killed));

  // Closing a task pane asks first, and remembers "don't ask again" per folder.
  await reloadedTask.getByTitle('Fechar Janela do Agente').click();
  const dialog = page.getByRole('dialog');
  check(
    (await dialog.innerText()).includes('Deseja mesmo fechar o agente Backend?'),
    'closing a task pane asks for confirmation',
  );
  await dialog.getByRole('checkbox').check();
  await dialog.getByRole('button', { name: 'Fechar Agente' }).click();
  await until('the task pane goes away', async () => (await page.getByTestId(`task-pane-${taskId}`).count()) === 0);
  await page.getByText('Janela do agente fechada e processo encerrado').waitFor({ timeout: STEP_MS });
  check(
    (await page.evaluate((key) => localStorage.getItem(key), `ade_skip_confirm_close_agent_${ws}`)) === 'true',
    'the confirmation is skipped for this folder from now on',
  );
  check(errors.length === 0, 'the harness logged no errors after the reload', errors.join(' | '));
  await page.close();

  // ---- A burst of output -------------------------------------------------------------------
  if (BURST_MB > 0) {
    const burstFile = path.join(tmp, 'burst.txt');
    const { blocks, bytes } = writeBurst(burstFile, BURST_MB);
    writeFileSync(scenario, `attempt *\ncat ${burstFile}\nexit 0\n`);
    // The cases take turns, so that whatever else the machine does meanwhile falls on all of them.
    const figures = new Map(BURST_CASES.map((c) => [c, []]));
    for (let run = 1; run <= BURST_RUNS; run++) {
      for (const c of BURST_CASES) {
        const f =
          c === 'bare'
            ? await measureBare(context, origin, ws, bytes, run)
            : await measureBurst(context, origin, ws, ...c.split('/'), blocks, bytes, run);
        if (f) figures.get(c).push(f);
      }
    }
    summariseBursts(figures, bytes);
  }

  await context.close();
  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino ends cleanly', tavrino.out.stderr.trim());
}

// The same burst to a listener that only counts it: how fast the back end delivers.
async function measureBare(context, origin, ws, bytes, run) {
  const { page, errors } = await openHarness(context, origin, { folder: ws });
  const result = await withTimeout(
    page.evaluate(
      ([folder, taskId]) =>
        new Promise((resolve) => {
          let received = 0;
          const t0 = performance.now();
          window.cockpitHarness.listen('task-output', (p) => {
            if (p.id === taskId) received += p.data.length;
          });
          window.cockpitHarness.listen('task-finished', (p) => {
            if (p.id === taskId) resolve({ ms: performance.now() - t0, received });
          });
          window.tavrinoBridge.invoke('spawn_task', { folder, prompt: 'carga', effort: 'high', model: '', taskId });
        }),
      [ws, `burst-bare-${run}`],
    ),
    BURST_MS,
    'the bare burst',
  );
  check(result.received >= bytes, 'the whole burst reaches the page', `${result.received} of ${bytes} bytes`);
  check(errors.length === 0, 'the bare burst logged no errors', errors.join(' | '));
  const mb = bytes / (1024 * 1024);
  const pace = mb / (result.ms / 1000);
  console.log(
    `figure bare listener, run ${run}: ${mb.toFixed(1)} MB delivered in ${(result.ms / 1000).toFixed(2)} s from spawn_task ` +
      `(${pace.toFixed(1)} MB/s)`,
  );
  await page.close();
  return { pace };
}

// A task pane draining the burst, with the main thread watched meanwhile: its long tasks,
// and key presses into a focused input, timed from the key event to its handler and to the
// next frame after it (what a person typing would wait for). The bytes are counted by a
// second listener, so a drain the back end had to thin out (a page too slow to read its
// socket loses output, marked in the stream) shows as such.
async function measureBurst(context, origin, ws, renderer, view, blocks, bytes, run) {
  const id = `burst-${renderer}-${view}-${run}`;
  const query = { folder: ws, tasks: `${id}:Carga` };
  if (renderer === 'dom') query.renderer = 'dom';
  const { page, errors } = await openHarness(context, origin, query);
  // The friendly view is the default; the terminal takes every byte all the same.
  const pane = page.getByTestId(`task-pane-${id}`);
  await pane.getByTestId('task-terminal').waitFor({ state: 'attached', timeout: STEP_MS });
  if (view === 'raw') await pane.getByRole('button', { name: 'Terminal', exact: true }).click();
  else await pane.getByRole('button', { name: 'Atividades', exact: true }).click();
  const used = await pane.getByTestId('task-terminal').getAttribute('data-renderer');
  if (renderer === 'webgl' && used !== 'webgl') {
    console.log(`note the WebGL renderer is not available in this browser (${used}); skipping its measurement`);
    await page.close();
    return null;
  }
  await page.evaluate((taskId) => {
    const m = { longTasks: [], keys: [], received: 0, dropMarks: 0, finishedAt: 0 };
    window.__burst = m;
    const marker = '\r\n[saída descartada: terminal lento]\r\n';
    const markerBytes = new TextEncoder().encode(marker).length;
    const decoder = new TextDecoder();
    window.cockpitHarness.listen('task-output', (p) => {
      if (p.id !== taskId) return;
      m.received += p.data.length;
      if (p.data.length === markerBytes && decoder.decode(p.data) === marker) m.dropMarks++;
    });
    const input = document.createElement('input');
    input.setAttribute('aria-label', 'medição de teclas');
    input.style.cssText = 'position:fixed;right:0;bottom:0;width:40px;height:20px;opacity:0.01;z-index:9999';
    document.body.append(input);
    input.focus();
    input.addEventListener('keydown', (e) => {
      const key = { at: e.timeStamp, handler: performance.now() - e.timeStamp, frame: null };
      m.keys.push(key);
      requestAnimationFrame(() => (key.frame = performance.now() - key.at));
    });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) m.longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask' });
    const status = document.querySelector('[data-testid="task-status"]');
    new MutationObserver(() => {
      if (!m.finishedAt && status.getAttribute('data-status') === 'done') m.finishedAt = performance.now();
    }).observe(status, { attributes: true });
  }, id);
  const started = await page.evaluate(
    ([folder, taskId]) => {
      window.__burst.t0 = performance.now();
      return window.tavrinoBridge
        .invoke('spawn_task', { folder, prompt: 'carga', effort: 'high', model: '', taskId })
        .then(() => true, (e) => String(e));
    },
    [ws, id],
  );
  check(started === true, `spawn_task starts the ${renderer}/${view} burst`, String(started));
  // Someone typing meanwhile, through the browser's real input path: a key, then a short pause.
  await until(
    `the ${renderer}/${view} pane takes in the whole burst`,
    async () => {
      await page.keyboard.press('a');
      await new Promise((r) => setTimeout(r, 30));
      return page.evaluate((taskId) => Boolean(window.cockpitHarness.complete[taskId]), id);
    },
    BURST_MS,
  );
  // A second more, so that the last key's frame and what follows the drain are in.
  const figures = await page.evaluate(
    (taskId) =>
      new Promise((resolve) =>
        setTimeout(() => {
          const m = window.__burst;
          const done = window.cockpitHarness.complete[taskId];
          const during = (at) => at >= m.t0 && at <= done;
          const tasks = m.longTasks.filter((t) => during(t.start)).map((t) => t.duration);
          // What the drain leaves for right after it (the terminal's deferred resize, say).
          const after = m.longTasks.filter((t) => t.start > done && t.start <= done + 1000).map((t) => t.duration);
          const keys = m.keys.filter((k) => during(k.at) && k.frame !== null);
          resolve({
            total: done - m.t0,
            afterFinish: m.finishedAt ? done - m.finishedAt : null,
            longTasks: tasks.length,
            longest: tasks.length ? Math.max(...tasks) : 0,
            longTotal: tasks.reduce((a, b) => a + b, 0),
            longAfter: after.length ? Math.max(...after) : 0,
            keyHandler: keys.map((k) => k.handler),
            keyFrame: keys.map((k) => k.frame),
            received: m.received,
            dropMarks: m.dropMarks,
          });
        }, 1100),
      ),
    id,
  );
  // The end of the run, in order: the last block's card and the end of the task.
  if (view === 'raw') await pane.getByRole('button', { name: 'Atividades', exact: true }).click();
  const lastCards = await until('the last cards of the burst', async () => {
    const titles = await pane.locator('.ck-card').evaluateAll((els) =>
      els.slice(-8).map((el) => el.querySelector('.ck-card-title')?.textContent),
    );
    return titles.includes(`Bloco ${blocks - 1}`) ? titles : null;
  });
  check(lastCards.at(-1) === 'Tarefa concluída com sucesso', `the ${renderer}/${view} burst ends with the success card`, JSON.stringify(lastCards));
  check(errors.length === 0, `the ${renderer}/${view} burst logged no errors`, errors.join(' | '));
  // The pace counts what reached the pane: output the back end dropped was never drained.
  const mb = Math.min(bytes, figures.received) / (1024 * 1024);
  const pace = mb / (figures.total / 1000);
  const keys = figures.keyFrame.length;
  console.log(
    `figure ${renderer}/${view}, run ${run}: ${mb.toFixed(1)} MB of task output drained in ${(figures.total / 1000).toFixed(2)} s ` +
      `from spawn_task (${pace.toFixed(1)} MB/s); ` +
      `${figures.afterFinish === null ? '?' : (Math.max(0, figures.afterFinish) / 1000).toFixed(2)} s after task-finished; ` +
      `${deliveredText(figures, bytes)}; ` +
      `long tasks: ${figures.longTasks}, longest ${figures.longest.toFixed(0)} ms, ${figures.longTotal.toFixed(0)} ms in all` +
      `${figures.longAfter ? ` (and one of ${figures.longAfter.toFixed(0)} ms within 1 s after the drain)` : ''}; ` +
      `${keys} key presses: handler after ${fmtMs(median(figures.keyHandler))} median, ${fmtMs(max(figures.keyHandler))} at most; ` +
      `next frame after ${fmtMs(median(figures.keyFrame))} median, ${fmtMs(max(figures.keyFrame))} at most`,
  );
  await page.close();
  return { pace, ...figures };
}

function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
const max = (values) => (values.length ? Math.max(...values) : NaN);
const min = (values) => (values.length ? Math.min(...values) : NaN);
const fmtMs = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : '-');
/** Median with its range: "7.1 (6.8–7.4)". */
const spread = (values, digits) =>
  values.length > 1
    ? `${median(values).toFixed(digits)} (${min(values).toFixed(digits)}–${max(values).toFixed(digits)})`
    : median(values).toFixed(digits);

function deliveredText(f, bytes) {
  if (f.dropMarks === 0 && f.received >= bytes) return 'every byte arrived';
  return `the back end dropped output ${f.dropMarks} times (${f.received} of ${bytes} bytes arrived)`;
}

// One line per pane case over all its runs, with the bare listener's pace of the same runs
// beside it.
function summariseBursts(figures, bytes) {
  const bare = (figures.get('bare') ?? []).map((f) => f.pace);
  const reference = bare.length ? `the bare listener's ${spread(bare, 1)} MB/s` : 'no bare listener measured';
  for (const [c, runs] of figures) {
    if (c === 'bare' || runs.length === 0) continue;
    const paces = runs.map((f) => f.pace);
    const ratio = bare.length ? ` (${((100 * median(paces)) / median(bare)).toFixed(0)} % of it)` : '';
    const handler = runs.flatMap((f) => f.keyHandler);
    const frame = runs.flatMap((f) => f.keyFrame);
    const thinned = runs.filter((f) => f.dropMarks > 0 || f.received < bytes).length;
    console.log(
      `figure ${c} over ${runs.length} run${runs.length > 1 ? 's' : ''}: drained at ${spread(paces, 1)} MB/s beside ${reference}${ratio}; ` +
        `longest task ${spread(runs.map((f) => f.longest), 0)} ms, long tasks ${spread(runs.map((f) => f.longTasks), 0)} a run, ` +
        `longest within 1 s after the drain ${spread(runs.map((f) => f.longAfter), 0)} ms; ` +
        `${handler.length} key presses: handler after ${fmtMs(median(handler))} median (${fmtMs(max(handler))} at most), ` +
        `next frame after ${fmtMs(median(frame))} median (${fmtMs(max(frame))} at most); ` +
        `${thinned === 0 ? 'every byte arrived in every run' : `output dropped by the back end in ${thinned} run(s)`}`,
    );
  }
}

await runScript(run, { name: 'cockpit e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: process.env.COCKPIT_SCREENSHOT || null });
