// End-to-end checks of the cockpit inside the real shell: a real `tavrino --serve`, a real
// Chromium, real projects, and the agent CLI replaced by the fakes in tests/fakes (the pane
// fake for interactive terminals, the task fake for tasks), copied to a folder of this run so
// that their processes can be told apart from anybody else's in /proc. Run from ui/:
// `node e2e/cockpit-shell.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-cockpit-shell-shots)
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  check,
  withTimeout,
  until,
  held,
  pageCall,
  mustCall,
  watchToasts,
  processAlive,
  runScript,
  screenshots,
  toastShown,
  shellReady,
  toastCount,
  makeProject,
  launchChromium,
  activityCards,
  terminalText,
  terminalFlat,
  installFakeAgent,
  taskScenario,
  prepareRun,
  serveRun,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-cockpit-shell-shots';

const WHOLE_RUN_MS = 300_000;
const STEP_MS = 20_000;

// ---- The page ------------------------------------------------------------------------------

const shot = screenshots(SHOTS_DIR);
/** Opens a project folder through the sidebar and the browser-mode folder chooser. */
async function chooseFolder(page, dir) {
  await page.getByTitle('Selecionar Pasta / Abrir Projeto').click();
  const chooser = page.getByTestId('folder-chooser');
  await chooser.waitFor({ timeout: STEP_MS });
  await chooser.getByTestId('folder-chooser-path').fill(dir);
  await chooser.getByTestId('folder-chooser-select').click();
  await chooser.waitFor({ state: 'detached', timeout: STEP_MS });
}

/** Types a line into a terminal and waits for the fake's echo of it. */
async function typeLine(page, term, text, expected = `ECHO ${text}`) {
  await term.click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
  await until(`the echo "${expected}"`, async () => (await terminalText(term)).split('\n').includes(expected));
}

/** Drops files (by name, as a browser gives them) on an element, as a user's drag would. */
async function dropFiles(locator, names) {
  await locator.evaluate((el, files) => {
    const data = new DataTransfer();
    for (const n of files) data.items.add(new File(['x'], n, { type: 'text/plain' }));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    }
  }, names);
}

// ---- Processes -------------------------------------------------------------------------------

/** Pids of this run's fake `program` running in `folder`, read from /proc. */
function fakeProcesses(fakesDir, program, folder) {
  const marker = path.join(fakesDir, program);
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!cmdline.includes(marker)) continue;
      if (readlinkSync(`/proc/${entry}/cwd`) !== folder) continue;
      if (processAlive(Number(entry))) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

// ---- The run -----------------------------------------------------------------------------------

async function run() {
  const prepared = prepareRun('tavrino-cockpit-shell-', SHOTS_DIR);
  const { root, home, state, scenario } = prepared;
  const fakesDir = path.join(root, 'fakes');
  installFakeAgent(home, fakesDir);
  writeFileSync(scenario, 'attempt *\nexit 0\n');
  const projectA = makeProject(root, 'loja kiwi');
  const projectB = makeProject(root, 'pomar');
  const panesIn = (folder) => fakeProcesses(fakesDir, 'fake-claude-pane', folder);

  const { tavrino, address } = await serveRun(prepared);

  // Without WebGL the terminals draw their rows as elements, which the checks read.
  held.browser = await launchChromium(home, ['--disable-webgl']);
  const context = await held.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  held.page = page;
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') pageErrors.push(msg.text());
  });

  await page.goto(address, { timeout: STEP_MS });
  await shellReady(page);
  await watchToasts(page);
  await chooseFolder(page, projectA);

  const cockpit = page.locator('[data-testid="cockpit"]:not([hidden])');
  await until('the cockpit of the project', async () => (await cockpit.getAttribute('data-folder')) === projectA);
  const pilot = cockpit.getByTestId('pilot-pane');
  const pilotTerm = pilot.getByTestId('pilot-terminal');

  // ---- The pilot: a real pseudo-terminal running the agent with the pilot's arguments -------
  await until('the pilot process is ready', async () => (await terminalText(pilotTerm)).includes('READY'));
  check((await pilotTerm.getAttribute('data-renderer')) === 'dom', 'the terminal draws its rows as elements here');
  // The agent's first screen is drawn for the pane's real size: it starts at it.
  const startSize = `SIZE ${await pilotTerm.getAttribute('data-rows')} ${await pilotTerm.getAttribute('data-cols')}`;
  check(
    startSize !== 'SIZE 24 80' && (await terminalText(pilotTerm)).split('\n').includes(startSize),
    'the pilot starts at the size of its pane, not at 24 × 80',
    `${startSize} | ${(await terminalText(pilotTerm)).slice(0, 300)}`,
  );
  // Maximised, the pilot has room for its long directive; it starts at the top of the scrollback.
  await pilot.getByTitle('Maximizar').click();
  await pilotTerm.hover();
  const pilotText = await until('the pilot shows its arguments', async () => {
    await page.mouse.wheel(0, -100_000);
    const t = await terminalFlat(pilotTerm);
    return t.includes('ARGS:') ? t : null;
  });
  const pilotEnd = await until('the pilot shows its environment', async () => {
    await page.mouse.wheel(0, 100_000);
    const t = await terminalFlat(pilotTerm);
    return t.includes('READY') ? t : null;
  });
  check(
    /ARGS: \[--permission-mode\] \[[^\]]+\] \[--effort\] \[high\] \[--append-system-prompt\]/.test(pilotText),
    'the pilot starts the agent with the pilot arguments and the selected effort',
    pilotText.slice(0, 200),
  );
  check(pilotEnd.includes('ENV TERM=xterm-256color'), 'the pilot runs in a pseudo-terminal', pilotEnd.slice(-300));
  await pilot.getByTitle('Restaurar').click();
  const pilotId = await pilotTerm.getAttribute('data-agent-id');
  check(/^[0-9a-f]{8}-[0-9a-f-]{27}$/.test(pilotId ?? ''), 'the pilot pane is tagged with its process id', pilotId);
  check(panesIn(projectA).length === 1, 'one agent process runs in the project: the pilot', JSON.stringify(panesIn(projectA)));

  // ---- The embedded preview without a server: it says so instead of a broken frame ----------
  const previewPanel = cockpit.getByTestId('cockpit-preview');
  const previewIdle = previewPanel.getByTestId('preview-idle');
  await until('the preview finds no server', async () => (await previewIdle.getAttribute('data-state').catch(() => null)) === 'inactive');
  check(
    (await previewIdle.innerText()).includes('Servidor Inativo') && (await previewPanel.locator('iframe').count()) === 0,
    'with no server running the embedded preview shows "Servidor Inativo", not a frame',
  );
  await shot(page, 'cockpit-preview-idle');
  await previewIdle.getByRole('button', { name: 'Iniciar' }).click();
  await toastShown(page, 'error', 'Erro ao iniciar servidor: Projeto sem saída estática ou script dev compatível');
  check(true, '"Iniciar" in a project with nothing to serve says why');

  await typeLine(page, pilotTerm, 'olá, piloto');
  check(true, 'typing in the pilot reaches the process and its echo appears');

  const sizeOf = async () => [Number(await pilotTerm.getAttribute('data-rows')), Number(await pilotTerm.getAttribute('data-cols'))];
  const [rows1, cols1] = await sizeOf();
  check(rows1 > 2 && cols1 > 10, 'the pilot terminal was fitted to its pane', `${rows1}x${cols1}`);
  await typeLine(page, pilotTerm, 'size', `SIZE ${rows1} ${cols1}`);
  check(true, `the pseudo-terminal has the size of the terminal on screen (${rows1} rows, ${cols1} columns)`);
  await page.setViewportSize({ width: 1000, height: 640 });
  // The layout may settle over a few frames (the top bar wraps): ask until the process
  // reports the size the terminal has at that moment.
  const [rows2, cols2] = await until('the pseudo-terminal follows the window', async () => {
    const [r, c] = await sizeOf();
    if (r === rows1 || c === cols1) return null;
    await pilotTerm.click();
    await page.keyboard.type('size');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(500);
    const [r2, c2] = await sizeOf();
    return r2 === r && c2 === c && (await terminalText(pilotTerm)).split('\n').includes(`SIZE ${r} ${c}`) ? [r, c] : null;
  });
  check(true, `resizing the window resizes the pseudo-terminal (${rows2} rows, ${cols2} columns)`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await until('the terminal refits after the window grows', async () => (await sizeOf())[1] > cols2);

  // ---- The top bar ----------------------------------------------------------------------------
  const bar = cockpit.getByTestId('cockpit-topbar');
  const count = bar.getByTestId('pane-count');
  check((await count.textContent()) === '1 pane ativo (1/9)', 'the bar counts one pane', await count.textContent());
  const squadSelect = bar.getByTestId('squad-select');
  const options = await squadSelect.locator('option').allTextContents();
  const storedSquads = Object.keys(JSON.parse(await page.evaluate(() => localStorage.getItem('ade_squads'))));
  check(
    options.length === 12 && JSON.stringify(options) === JSON.stringify(storedSquads) && (await squadSelect.inputValue()) === 'Caçador de Bugs',
    'the squad selector lists every squad and shows the selected one',
    JSON.stringify(options),
  );
  const briefing = bar.getByPlaceholder('Briefing rápido para o squad...');
  const deployButton = bar.getByTestId('deploy');
  check((await deployButton.textContent()) === 'Deploy' && (await deployButton.isDisabled()), 'Deploy is disabled while the briefing is blank');
  await briefing.fill('   ');
  check(await deployButton.isDisabled(), 'a briefing of spaces is blank too');
  await briefing.fill('Corrija o carrinho');
  check(await deployButton.isEnabled(), 'a briefing enables Deploy');
  const guide = bar.getByTitle('Guia de Squads & Papéis dos Agentes (?)');
  check((await guide.textContent()) === '?', 'the guide button reads "?"');
  await guide.click();
  const guideDialog = page.getByTestId('squad-guide');
  await guideDialog.waitFor({ timeout: STEP_MS });
  check(
    (await guideDialog.getByRole('heading').first().textContent()) === 'Guia de Squads & Papéis dos Agentes 12 Squads' &&
      (await guideDialog.getByTestId('squad-card').count()) === 12 &&
      (await guideDialog.locator('[data-testid="squad-card"][data-squad="Caçador de Bugs"]').textContent()).includes('Ativo'),
    '"?" opens the squad guide: every squad, the selected one marked active',
  );
  await page.keyboard.press('Escape');
  await guideDialog.waitFor({ state: 'detached', timeout: STEP_MS });
  check(true, 'Escape closes the guide');
  check((await bar.getByText('Parar Squad').count()) === 0, '"Parar Squad" only shows while deploying');

  await bar.getByTitle('Ocultar Painel Lateral').click();
  await page.getByTestId('project-sidebar').waitFor({ state: 'hidden', timeout: STEP_MS });
  await bar.getByTitle('Expandir Painel Lateral').click();
  await page.getByTestId('project-sidebar').waitFor({ state: 'visible', timeout: STEP_MS });
  check(true, 'the bar hides and brings back the project sidebar');

  // The embedded preview: shown by default, on the shared address, and its toggle is stored.
  // An address asked for by name is shown whatever answers there.
  const frame = previewPanel.locator('iframe');
  const portInput = previewPanel.getByPlaceholder('5173');
  const pathInput = previewPanel.getByPlaceholder('/rota');
  check((await portInput.inputValue()) === '5173' && (await pathInput.inputValue()) === '/', 'the preview is on localhost:5173/ at first');
  await portInput.fill('4321');
  await pathInput.fill('docs');
  await previewPanel.getByRole('button', { name: 'Ir', exact: true }).click();
  await until('the frame follows the form', async () => (await frame.getAttribute('src', { timeout: 500 }).catch(() => null)) === 'http://localhost:4321/docs');
  check((await frame.getAttribute('title')) === 'App Live Preview', 'the preview frame is titled "App Live Preview"');
  const previewToggle = bar.getByTestId('preview-toggle');
  await previewToggle.click();
  await previewPanel.waitFor({ state: 'detached', timeout: STEP_MS });
  check((await page.evaluate(() => localStorage.getItem('ade_cockpit_show_preview'))) === 'false', '"Preview" hides the preview and stores it');
  await previewToggle.click();
  await previewPanel.waitFor({ timeout: STEP_MS });
  check(
    (await page.evaluate(() => localStorage.getItem('ade_cockpit_show_preview'))) === 'true' &&
      (await portInput.inputValue()) === '4321' &&
      (await pathInput.inputValue()) === 'docs',
    'shown again, the preview keeps the shared address',
  );
  await shot(page, 'cockpit-1-pane');

  // ---- Files dropped on the window --------------------------------------------------------------
  await dropFiles(briefing, ['meu arquivo.txt']);
  await until('the name in the briefing', async () => (await briefing.inputValue()) === 'Corrija o carrinho "meu arquivo.txt"');
  await toastShown(page, 'success', 'Arquivo anexado ao briefing!');
  check(true, 'a file dropped on the briefing is appended to it, quoted for its space');
  await dropFiles(bar.locator('.ck-topbar-title'), ['custo$.txt']);
  await toastShown(page, 'success', 'Arquivo anexado ao terminal!');
  await typeLine(page, pilotTerm, '|', 'ECHO "custo$.txt" |');
  check(true, 'a file dropped elsewhere is typed into the pilot, quoted, with one space after');

  // ---- A squad request of the pilot --------------------------------------------------------------
  // Its first member starts a long command, so that the run is still going when it is stopped.
  writeFileSync(scenario, 'attempt *\nhang\n');
  const dispatchFile = path.join(projectA, '.tavrino', 'squad_dispatch.json');
  const request = { squad: 'Landing Page Rápida', briefing: 'Página de ofertas', status: 'pending', timestamp: Date.now() };
  mkdirSync(path.dirname(dispatchFile), { recursive: true });
  writeFileSync(dispatchFile, JSON.stringify(request));
  await until('the request is marked dispatched', async () => readFileSync(dispatchFile, 'utf8').includes('"dispatched"'));
  check(
    readFileSync(dispatchFile, 'utf8') === JSON.stringify({ ...request, status: 'dispatched' }, null, 2),
    'the request file is rewritten as "dispatched", indented by 2 spaces',
    readFileSync(dispatchFile, 'utf8'),
  );
  await toastShown(page, 'success', '🪖 PILOTO delegou tarefa para o squad "Landing Page Rápida"!');
  check(
    (await squadSelect.inputValue()) === 'Landing Page Rápida' && (await briefing.inputValue()) === 'Página de ofertas',
    'the request selects its squad and briefing and announces itself',
  );
  const firstMember = cockpit.locator('[data-testid^="task-pane-"]').filter({ hasText: 'Designer & Copywriter' });
  const stopSquad = bar.getByRole('button', { name: 'Parar Squad', exact: true });
  await firstMember.locator('[data-testid="task-status"][data-status="working"]').waitFor({ timeout: STEP_MS });
  await until('the first phase is running', async () => existsSync(path.join(state, 'hang-pid')) && (await stopSquad.count()) === 1);
  check(
    (await deployButton.textContent()) === 'Fase 1 de 3 · [Designer & Copywriter]' && (await count.textContent()) === '2 panes ativos (2/9)',
    "the request starts the squad: its first member's task pane works, Deploy shows the phase and \"Parar Squad\" shows",
    await deployButton.textContent(),
  );
  const memberCommand = Number(readFileSync(path.join(state, 'hang-pid'), 'utf8').trim());
  await stopSquad.click();
  await toastShown(page, 'error', 'Squad interrompido com sucesso.');
  await until('the run ends', async () => (await deployButton.textContent()) === 'Deploy' && (await stopSquad.count()) === 0);
  await firstMember.locator('[data-testid="task-status"][data-status="failed"]').waitFor({ timeout: STEP_MS });
  await toastShown(page, 'error', 'Agente "Designer & Copywriter" falhou: Cancelado');
  check(
    !processAlive(memberCommand) && JSON.parse(readFileSync(dispatchFile, 'utf8')).status === 'cancelled',
    '"Parar Squad" ends the run: its task is killed, the member fails as cancelled, the request is marked "cancelled"',
  );
  // Stopping a squad ends every process of the project, the pilot's too.
  await pilot.getByText('Encerrado').waitFor({ timeout: STEP_MS });
  await until('no agent process is left in the project', async () => panesIn(projectA).length === 0);
  await pilot.getByTitle('Reiniciar Piloto').click();
  await until('the pilot runs again', async () => (await terminalText(pilotTerm)).includes('READY') && panesIn(projectA).length === 1);
  check(true, 'the stop ends the pilot too, and "Reiniciar" starts it again');
  await firstMember.getByTitle('Fechar Janela do Agente').click();
  await page.getByRole('dialog').getByRole('button', { name: 'Fechar Agente' }).click();
  await firstMember.waitFor({ state: 'detached', timeout: STEP_MS });
  check((await count.textContent()) === '1 pane ativo (1/9)', "closing the stopped member's pane leaves the pilot alone", await count.textContent());
  writeFileSync(scenario, 'attempt *\nexit 0\n');

  // ---- Extra panes up to the limit ----------------------------------------------------------------
  const addPane = bar.getByTestId('add-pane');
  check((await addPane.getAttribute('title')) === 'Adicionar novo terminal PTY', '"+ Pane" is titled "Adicionar novo terminal PTY"');
  const extras = cockpit.locator('[data-testid^="extra-pane-"]');
  const allReady = async (n) =>
    until(`${n} extra terminals ready`, async () => {
      if ((await extras.count()) !== n) return false;
      for (const text of await extras.getByTestId('extra-terminal').evaluateAll((els) => els.map((el) => el.textContent))) {
        if (!text.includes('READY')) return false;
      }
      return true;
    });
  await addPane.click();
  await allReady(1);
  await toastShown(page, 'success', 'Novo painel de terminal aberto');
  const firstExtra = extras.first();
  const firstExtraTerm = firstExtra.getByTestId('extra-terminal');
  const extraText = await terminalFlat(firstExtraTerm);
  check(
    extraText.includes('ARGS: [--permission-mode]') && !extraText.includes('--append-system-prompt'),
    '"+ Pane" opens a second terminal running the agent without the pilot directive',
    extraText.slice(0, 200),
  );
  check((await count.textContent()) === '2 panes ativos (2/9)', 'the bar counts two panes', await count.textContent());
  check(panesIn(projectA).length === 2, 'two agent processes run in the project', JSON.stringify(panesIn(projectA)));
  await dropFiles(firstExtra.locator('.ck-pane-header'), ['nota.txt']);
  await until('the drop on the pane toasts', async () => (await toastCount(page, 'Arquivo anexado ao terminal!')) >= 2);
  await typeLine(page, firstExtraTerm, '|', 'ECHO nota.txt |');
  check(true, "a file dropped on an extra pane's header is typed into that pane");

  await addPane.click();
  await addPane.click();
  await allReady(3);
  const grid = cockpit.getByTestId('pane-grid');
  check(
    (await count.textContent()) === '4 panes ativos (4/9)' && (await grid.getAttribute('data-columns')) === '2' && (await grid.getAttribute('data-rows')) === '2',
    'four panes are laid out 2 × 2',
  );
  await shot(page, 'cockpit-4-panes');

  // ---- Reloads: the old page's terminals end, the new page's start afresh ----------------------
  // The back end gives a page that lost its connection a grace of some seconds to come back.
  for (let reload = 1; reload <= 2; reload++) {
    const before = panesIn(projectA);
    check(before.length === 4, `before reload ${reload}, the four panes' processes run`, JSON.stringify(before));
    await page.reload();
    await shellReady(page);
    await watchToasts(page);
    await allReady(3);
    await until('the pilot runs again', async () => (await terminalText(pilotTerm)).includes('READY'));
    await until(
      `after reload ${reload}, exactly the four panes shown have processes`,
      async () => before.every((pid) => !processAlive(pid)) && panesIn(projectA).length === 4,
      40_000,
    );
    const shown = await cockpit.locator('[data-agent-id]').evaluateAll((els) => els.map((el) => el.getAttribute('data-agent-id')));
    check(shown.length === 4 && shown.every((id) => id && id !== 'piloto'), `after reload ${reload} the page shows four running panes`, JSON.stringify(shown));
  }
  // The briefing is the page's own and did not survive the reloads.
  await briefing.fill('Corrija o carrinho');

  await addPane.click();
  await addPane.click();
  await allReady(5);
  await squadSelect.selectOption('App Web Fullstack');
  await deployButton.click();
  await toastShown(page, 'error', 'Squad + painéis extras excedem o limite do cockpit (9 agentes. Máximo: 8 + piloto).');
  check(
    (await deployButton.textContent()) === 'Deploy' && (await count.textContent()) === '6 panes ativos (6/9)',
    'a squad of 4 beside 5 extra panes is refused, naming 9 agents',
    await count.textContent(),
  );
  await squadSelect.selectOption('Landing Page Rápida');

  for (let i = 0; i < 3; i++) await addPane.click();
  await allReady(8);
  check(
    (await count.textContent()) === '9 panes ativos (9/9)' && (await grid.getAttribute('data-columns')) === '3' && (await grid.getAttribute('data-rows')) === '3',
    'nine panes are laid out 3 × 3',
  );
  check(
    (await addPane.getAttribute('aria-disabled')) === 'true' && (await addPane.getAttribute('title')) === 'Limite de 8 agentes atingido (1 piloto + 8 agentes)',
    'at the limit "+ Pane" is disabled and says why',
  );
  await shot(page, 'cockpit-9-panes');
  // Marked disabled for assistive technology, the button still takes the click (playwright
  // would wait for it to be enabled).
  await addPane.click({ force: true });
  await toastShown(page, 'error', 'Limite do cockpit atingido: máximo de 8 agentes (+ 1 piloto).');
  check((await extras.count()) === 8, 'the ninth "+ Pane" shows the limit toast and opens nothing');
  const storedExtras = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), `ade_extra_panes_${projectA}`));
  check(
    storedExtras.length === 8 && storedExtras.every((p, i) => /^extra-\d+$/.test(p.id) && p.name === `pane-${i + 1}` && Object.keys(p).length === 2),
    'the extra panes are stored for the folder, ids and names only',
    JSON.stringify(storedExtras),
  );
  check(panesIn(projectA).length === 9, 'nine agent processes run in the project', JSON.stringify(panesIn(projectA)));
  await deployButton.click();
  await toastShown(page, 'error', 'Squad + painéis extras excedem o limite do cockpit (11 agentes. Máximo: 8 + piloto).');
  check(true, 'a squad of 3 beside 8 extra panes is refused, naming 11 agents');

  // ---- A task of the shell's agent list --------------------------------------------------------
  // The shell takes its agents from the back end's saved agents at start-up.
  const taskId = 'e2e-task-cafe';
  await mustCall(page, 'save_agent', { id: taskId, role: 'Backend', folder: projectA });
  await page.reload();
  await shellReady(page);
  await watchToasts(page);
  await allReady(8);
  const hidden = bar.getByTestId('hidden-agents');
  check(
    (await hidden.textContent()) === '+1 ocultos' && (await hidden.getAttribute('title')) === 'Exibindo 0 de 1 agentes devido ao limite de 8 agentes',
    'an agent beyond the limit is counted as hidden',
    await hidden.textContent(),
  );
  // Closing extra panes makes room; their processes end.
  const closedIds = [];
  for (let i = 0; i < 7; i++) {
    const last = extras.last();
    closedIds.push(await last.getByTestId('extra-terminal').getAttribute('data-agent-id'));
    await last.getByTitle('Fechar Painel').click();
    await until('the pane goes away', async () => (await extras.count()) === 7 - i);
  }
  for (const id of closedIds) {
    const gone = await until(`the back end forgets ${id}`, async () => {
      const r = await pageCall(page, 'write_to_agent', { id, input: 'x' });
      return r.ok ? null : r;
    });
    check(gone.message.includes('not found'), `closing a pane ends its process (${id.slice(0, 8)})`, JSON.stringify(gone));
  }
  const task = cockpit.getByTestId(`task-pane-${taskId}`);
  await task.waitFor({ timeout: STEP_MS });
  check(
    (await count.textContent()) === '3 panes ativos (3/9)' && (await hidden.count()) === 0,
    'with room again the agent gets its task pane',
    await count.textContent(),
  );

  writeFileSync(scenario, taskScenario());
  const spawned = await pageCall(page, 'spawn_task', { folder: projectA, prompt: 'faça', effort: 'high', model: '', taskId });
  check(spawned.ok && spawned.value === taskId, 'spawn_task starts the task under the agent id', JSON.stringify(spawned));
  await task.locator('[data-testid="task-status"][data-status="done"]').waitFor({ timeout: STEP_MS });
  check(true, 'the task pane shows the task as done');
  const cards = await until('the activity cards', async () => {
    const found = await activityCards(task);
    return found.some((c) => c.type === 'success') ? found : null;
  });
  const byType = (type) => cards.filter((c) => c.type === type);
  check(
    byType('bash').some((c) => c.title === 'Roda os testes' && c.chip === 'concluído' && c.detail === 'npm test') &&
      byType('write').some((c) => c.title === 'Escrever src/app.ts') &&
      byType('text').some((c) => c.title.includes('ação concluída')) &&
      byType('success').length >= 1,
    'the task pane shows Bash, Write, text and success cards',
    JSON.stringify(cards),
  );
  check((await task.getByTestId('task-usage').innerText()) === '1.2k tokens · $0.250', 'the usage chip shows tokens and cost');
  await shot(page, 'cockpit-task-cards');
  await task.getByRole('button', { name: 'Terminal', exact: true }).click();
  const taskTerm = task.getByTestId('task-terminal');
  const green = await until('the final green line in the terminal', async () =>
    taskTerm.locator('.xterm-rows span').evaluateAll((spans) =>
      spans.some((s) => s.textContent.includes('✔ Tarefa concluída com sucesso.') && s.className.includes('xterm-fg-2')),
    ),
  );
  check(green, 'the task terminal ends with the green line "✔ Tarefa concluída com sucesso."');
  const taskText = await terminalText(taskTerm);
  check(
    taskText.includes('● Bash # Roda os testes') && taskText.includes('$ npm test') && taskText.includes('⎿  42 passed'),
    'the task terminal shows the rendered output',
    taskText,
  );
  await shot(page, 'cockpit-task-terminal');

  // ---- Two projects: the one behind keeps its terminals, closing its tab ends them ------------
  writeFileSync(path.join(projectB, 'index.html'), '<!doctype html><title>pomar</title><h1>pomar</h1>\n');
  await chooseFolder(page, projectB);
  await until("the second project's cockpit", async () => (await cockpit.getAttribute('data-folder')) === projectB);
  const idleB = cockpit.getByTestId('cockpit-preview').getByTestId('preview-idle');
  await until("the second project's preview finds no server", async () => (await idleB.getAttribute('data-state').catch(() => null)) === 'inactive');
  await idleB.getByRole('button', { name: 'Iniciar' }).click();
  const servedOn = await until('the preview server starts', async () => {
    const src = await cockpit.getByTestId('cockpit-preview').locator('iframe').getAttribute('src', { timeout: 500 }).catch(() => null);
    return src && /^http:\/\/localhost:\d+\/$/.test(src) ? src : null;
  });
  await toastShown(page, 'success', `Servidor de preview ativo na porta ${new URL(servedOn).port}`);
  check(true, `"Iniciar" starts the project's server and the preview shows it (${servedOn})`);
  await until("the second project's pilot", async () => (await terminalText(cockpit.getByTestId('pilot-terminal'))).includes('READY'));
  check(
    (await page.locator(`[data-testid="cockpit"][data-folder="${projectA}"]`).count()) === 1 &&
      (await page.locator(`[data-testid="cockpit"][data-folder="${projectA}"] [data-testid^="extra-pane-"]`).count()) === 1,
    "the first project's cockpit stays mounted behind",
  );
  const aliveA = panesIn(projectA);
  check(aliveA.length >= 2 && panesIn(projectB).length === 1, "the first project's terminals keep running behind the second", JSON.stringify({ a: aliveA, b: panesIn(projectB) }));
  const rowA = page.locator('[data-testid="project-row"]').filter({ hasText: 'loja kiwi' });
  await rowA.hover(); // the close button shows on hover
  await rowA.getByTitle('Fechar aba').click();
  await until('the tab goes away', async () => (await page.locator('[data-testid="project-row"]').count()) === 1);
  await until('no agent process is left in the closed project', async () => panesIn(projectA).length === 0 && aliveA.every((pid) => !processAlive(pid)));
  check(
    (await page.locator(`[data-testid="cockpit"][data-folder="${projectA}"]`).count()) === 0,
    "closing a project's tab removes its cockpit and kills its terminals (none left in /proc)",
  );
  check(panesIn(projectB).length === 1, "the other project's pilot runs on", JSON.stringify(panesIn(projectB)));
  await shot(page, 'cockpit-second-project');

  check(pageErrors.length === 0, 'the page logged no errors', pageErrors.join(' | '));

  await context.close();
  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino exits cleanly', tavrino.out.stderr.trim());
  check(panesIn(projectB).length === 0, 'no agent process outlives tavrino');
}

await runScript(run, { name: 'cockpit shell e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
