// End-to-end checks of the interface's shell: a real `tavrino --serve`, a real Chromium, a
// real git repository as the project, and the agent CLI replaced by the fakes in
// tests/fakes. Run from ui/: `node e2e/shell.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots of the main states go (default /tmp/tavrino-shell-shots)
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  FAKES,
  TAVRINO_BIN,
  CHROMIUM_BIN,
  check,
  withTimeout,
  until,
  held,
  git,
  pageCall,
  mustCall,
  watchToasts,
  toastLog,
  processAlive,
  startTavrino,
  runScript,
  screenshots,
  shellReady,
  launchChromium,
  FAKE_VERSION,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-shell-shots';

const WHOLE_RUN_MS = 150_000;
const STEP_MS = 20_000;

const eventually = (probe, what, ms = STEP_MS) => until(what, probe, ms);

/** A project: a git repository on its own branch with one changed and one new file. */
function makeProject(root) {
  const dir = path.join(root, 'projects', 'kiwi-shop');
  mkdirSync(path.join(dir, 'src'), { recursive: true });
  git(dir, 'init', '-q', '-b', 'main');
  git(dir, 'config', 'user.name', 'Test');
  git(dir, 'config', 'user.email', 'test@example.invalid');
  git(dir, 'config', 'commit.gpgsign', 'false');
  writeFileSync(path.join(dir, 'README.md'), '# Kiwi shop\n');
  // Committed, so that the pilot's start (which writes one where none exists) leaves the
  // change count alone.
  writeFileSync(path.join(dir, '.gitignore'), 'node_modules/\n');
  writeFileSync(path.join(dir, 'src', 'cart.ts'), 'export const kiwiBasketTotal = (n: number) => n * 3;\n');
  writeFileSync(path.join(dir, 'src', 'index.ts'), "import { kiwiBasketTotal } from './cart';\n\nconsole.log(kiwiBasketTotal(2));\n");
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'first');
  git(dir, 'checkout', '-q', '-b', 'feature/kiwi-cart');
  writeFileSync(path.join(dir, 'README.md'), '# Kiwi shop\n\nNow with baskets.\n');
  writeFileSync(path.join(dir, 'NOTES.txt'), 'todo\n');
  return dir;
}

const shot = screenshots(SHOTS_DIR);
/** Opens the project folder through the sidebar and the browser-mode folder chooser. */
async function chooseFolder(page, dir) {
  await page.getByTitle('Selecionar Pasta / Abrir Projeto').click();
  const chooser = page.getByTestId('folder-chooser');
  await chooser.waitFor({ timeout: STEP_MS });
  const heading = await chooser.getByRole('heading').textContent();
  check(heading === 'Selecione a pasta do projeto', 'the folder chooser asks for the project folder', heading);
  await chooser.getByTestId('folder-chooser-path').fill(dir);
  await shot(page, 'folder-chooser');
  await chooser.getByTestId('folder-chooser-select').click();
  await chooser.waitFor({ state: 'detached', timeout: STEP_MS });
}

/** Pids of the fakes that started and have not ended by themselves. */
function fakePids(stateDir) {
  return readdirSync(stateDir)
    .filter((n) => n.startsWith('alive-'))
    .map((n) => Number(n.slice('alive-'.length)));
}

function resultLine(cost) {
  return `out {"type":"result","subtype":"success","total_cost_usd":${cost},"usage":{"input_tokens":${Math.round(cost * 1000)},"output_tokens":10}}`;
}

async function run() {
  check(existsSync(TAVRINO_BIN), `tavrino executable at ${TAVRINO_BIN}`, 'not found; build it or set TAVRINO_BIN');
  check(existsSync(CHROMIUM_BIN), `chromium at ${CHROMIUM_BIN}`, 'not found; set CHROMIUM_BIN');
  mkdirSync(SHOTS_DIR, { recursive: true });

  held.tmp = mkdtempSync(path.join(tmpdir(), 'tavrino-shell-e2e-'));
  const root = held.tmp;
  const home = path.join(root, 'home');
  const state = path.join(root, 'fake-state');
  const scenario = path.join(root, 'scenario.txt');
  for (const d of [path.join(root, 'data'), path.join(home, '.local', 'bin'), state]) mkdirSync(d, { recursive: true });
  const claude = path.join(home, '.local', 'bin', 'claude');
  copyFileSync(path.join(FAKES, 'fake-claude-shell'), claude);
  chmodSync(claude, 0o755);
  writeFileSync(scenario, 'attempt *\nexit 0\n');
  const project = makeProject(root);

  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(root, 'data'),
    FAKE_TASK_PLAYER: path.join(FAKES, 'fake-claude-task'),
    FAKE_TASK_STATE: state,
    FAKE_TASK_SCENARIO: scenario,
    FAKE_CLAUDE_VERSION: FAKE_VERSION,
  };
  delete env.TAVRINO_TOKEN;
  const tavrino = startTavrino(env);
  const line = await withTimeout(tavrino.firstLine, STEP_MS, 'waiting for the address line');
  const address = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line)?.[1];
  check(address !== undefined, 'tavrino prints its address line', line);

  held.browser = await launchChromium(home);
  const context = await held.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') pageErrors.push(msg.text());
  });

  // Every command the page sends, in order.
  await context.addInitScript(() => {
    window.__sentCommands = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      try {
        window.__sentCommands.push(JSON.parse(data).cmd);
      } catch {
        // Not a command frame.
      }
      return send.call(this, data);
    };
  });

  // ---- First start: no project ------------------------------------------------------
  await page.goto(address, { timeout: STEP_MS });
  await shellReady(page);
  check(true, 'the shell comes up connected, headed "Tavrino ADE"');
  const firstCalls = await eventually(async () => {
    const sent = await page.evaluate(() => window.__sentCommands);
    return sent.includes('check_claude_cli') && sent;
  }, 'the start-up calls');
  check(
    JSON.stringify(firstCalls.slice(0, 5)) ===
      JSON.stringify(['set_effort', 'get_saved_agents', 'get_active_squad_run', 'plugin:updater|check', 'check_claude_cli']),
    'start-up issues its calls in order: effort, saved agents, squad run, update check, CLI check',
    JSON.stringify(firstCalls),
  );
  const tabs = await page.locator('[role="tablist"] > button').evaluateAll((els) => els.map((e) => `${e.textContent.trim()}|${e.title}`));
  check(
    JSON.stringify(tabs) ===
      JSON.stringify([
        'Cockpit|Atalho: ⌘1',
        'Grafo|Atalho: ⌘2',
        'Histórico|Atalho: ⌘3',
        'Editor|Atalho: ⌘4',
        'Preview|Atalho: ⌘5',
        'Escritório 2.5D|Atalho: ⌘6',
        'Maestro|Atalho: ⌘M',
        'Squads|Personalizar Squads',
        'MCP|Atalho: ⌘8',
      ]),
    'the tab bar holds the tabs in order, with their shortcuts',
    JSON.stringify(tabs),
  );
  await page.getByText(`Claude CLI: ${FAKE_VERSION}`).waitFor({ timeout: STEP_MS });
  check(true, 'the sidebar shows the version the CLI check found');
  const rows = await page.locator('[data-testid="project-row"]').allTextContents();
  check(rows.length === 1 && rows[0].includes('New session'), 'without a folder the only tab is "New session"', JSON.stringify(rows));
  await shot(page, 'start');

  // ---- Opening a project through the folder chooser ---------------------------------
  await chooseFolder(page, project);
  const chip = page.locator('[data-testid="branch-chip"]');
  await chip.waitFor({ timeout: STEP_MS });
  await eventually(async () => (await chip.textContent()).includes('+2'), 'the change count');
  const chipText = await chip.textContent();
  check(chipText.includes('feature/kiwi-cart') && chipText.includes('+2'), 'the branch chip shows the branch and 2 changes', chipText);
  check((await chip.getAttribute('title')) === '2 arquivos alterados', 'the chip is titled "2 arquivos alterados"');
  const active = page.locator('[data-testid="project-row"].active');
  check((await active.textContent()).includes('kiwi-shop'), 'the project tab took the folder', await active.textContent());
  check((await page.evaluate(() => localStorage.getItem('ade_folder'))) === project, 'the folder is stored as ade_folder');
  const cockpit = page.locator('[data-testid="cockpit"]:not([hidden])');
  await cockpit.getByTestId('pilot-pane').waitFor({ timeout: STEP_MS });
  check(
    (await cockpit.getAttribute('data-folder')) === project && (await cockpit.getByTestId('pane-count').textContent()) === '1 pane ativo (1/9)',
    "the project's cockpit comes up with its pilot pane",
    await cockpit.getByTestId('pane-count').textContent(),
  );

  // The chip follows the repository: one more new file shows within a poll.
  writeFileSync(path.join(project, 'extra.txt'), 'x\n');
  await eventually(async () => (await chip.textContent()).includes('+3'), 'the change count refreshed by the poll', 12_000);
  check(true, 'the poll picks up a third change');
  rmSync(path.join(project, 'extra.txt'));
  await shot(page, 'project-open');

  // ---- Ctrl+P: quick search opens the file in the editor tab ------------------------
  await page.keyboard.press('Control+P');
  const quick = page.locator('[data-testid="quick-search"]');
  await quick.waitFor({ timeout: STEP_MS });
  await page.keyboard.type('kiwiBasketTotal');
  const firstHit = page.locator('[data-testid="quick-search-result"]').filter({ hasText: 'cart.ts' });
  // The index is built in the background after the folder opens; ask until it answers.
  await eventually(async () => {
    await page.keyboard.press('Enter');
    await page.waitForTimeout(200);
    return (await firstHit.count()) > 0;
  }, 'the quick search finds src/cart.ts');
  check(true, 'Ctrl+P finds the indexed file');
  await shot(page, 'quick-search');
  await firstHit.first().click();
  await quick.waitFor({ state: 'detached', timeout: STEP_MS });
  const openTab = page.locator('[data-testid="editor-tab"][aria-selected="true"]');
  await openTab.waitFor({ timeout: STEP_MS });
  check(
    (await openTab.getAttribute('data-path')) === path.join(project, 'src', 'cart.ts') &&
      (await page.locator('[role="tab"][data-tab][aria-selected="true"]').textContent()) === 'Editor',
    'the result opens in the editor tab',
    await openTab.getAttribute('data-path'),
  );
  await eventually(
    async () => ((await page.locator('[data-testid="code-editor"] .view-lines').textContent().catch(() => '')) ?? '').replace(/\u00a0/g, ' ').includes('export const kiwiBasketTotal'),
    'the file chosen in Ctrl+P shows its text in the editor',
  );
  check(true, 'the file chosen in Ctrl+P shows its text in the editor');
  await shot(page, 'editor');

  // ---- Ctrl+Shift+F: the line search ---------------------------------------------------
  await page.keyboard.press('Control+Shift+F');
  const grep = page.locator('[data-testid="grep-search"]');
  await grep.waitFor({ timeout: STEP_MS });
  await page.keyboard.type('kiwiBasketTotal(2)');
  await page.keyboard.press('Enter');
  const grepHit = page.locator('[data-testid="grep-result"]');
  await grepHit.first().waitFor({ timeout: STEP_MS });
  const grepText = await grepHit.allTextContents();
  check(
    grepText.length === 1 && grepText[0].includes('src/index.ts') && grepText[0].includes('Linha 3') && grepText[0].includes('console.log(kiwiBasketTotal(2));'),
    'Ctrl+Shift+F finds the line with its file and number',
    JSON.stringify(grepText),
  );
  await page.locator('[data-testid="grep-search"] input[type="text"]').fill('no such text anywhere');
  await page.keyboard.press('Enter');
  await page.getByText('Nenhum resultado encontrado para "no such text anywhere"').waitFor({ timeout: STEP_MS });
  check(true, 'a line search without hits says so');
  await page.locator('[data-testid="grep-search"] input[type="text"]').fill('kiwiBasketTotal(2)');
  await page.keyboard.press('Enter');
  await grepHit.first().waitFor({ timeout: STEP_MS });
  await shot(page, 'grep');
  await page.keyboard.press('Escape');
  await grep.waitFor({ state: 'detached', timeout: STEP_MS });
  check(true, 'Escape closes the line search');

  // ---- Shortcuts -------------------------------------------------------------------------
  await page.keyboard.press('Control+3');
  check((await page.locator('[role="tab"][data-tab][aria-selected="true"]').textContent()) === 'Histórico', 'Ctrl+3 shows the history tab');
  await page.keyboard.press('Control+B');
  await page.getByTitle('Expandir barra lateral (⌘B)').waitFor({ timeout: STEP_MS });
  check(await page.locator('[data-testid="project-sidebar"]').isHidden(), 'Ctrl+B hides the sidebar and offers to expand it');
  await page.getByTitle('Expandir barra lateral (⌘B)').click();
  await page.keyboard.press('Control+1');
  check(await page.locator('[data-testid="project-sidebar"]').isVisible(), 'the sidebar comes back');

  // ---- Effort, the tab filter -------------------------------------------------------------
  await watchToasts(page);
  await page.getByTestId('effort-select').selectOption('max');
  await page.getByText('Effort alterado para MAX').waitFor({ timeout: STEP_MS });
  await eventually(async () => (await pageCall(page, 'get_effort', {})).value === 'max', 'the back end hears of the effort');
  check((await page.evaluate(() => localStorage.getItem('ade_effort'))) === 'max', 'a new effort is announced, stored and sent to the back end');
  const filter = page.getByPlaceholder('Search tabs...');
  await filter.fill('zzz');
  await page.getByText('Nenhuma aba encontrada').waitFor({ timeout: STEP_MS });
  await page.getByTitle('Limpar busca').click();
  check((await filter.inputValue()) === '' && (await page.locator('[data-testid="project-row"]').count()) === 1, 'the tab filter finds nothing for "zzz" and clears');

  // ---- The sounds, rendered offline: all seven make sound, and end when they should -----
  const sounds = await page.evaluate(async () => {
    const rate = 22050;
    const out = {};
    for (const [kind, count] of [['chime'], ['pop'], ['elevator'], ['keys', 20], ['keys', 0], ['keys'], ['pingpong'], ['table'], ['arcade']]) {
      const ctx = new OfflineAudioContext(1, rate * 3, rate);
      let seed = 7;
      const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
      window.tavrinoSound.playSound(ctx, kind, { gain: 1, count, random });
      const data = (await ctx.startRendering()).getChannelData(0);
      let peak = 0;
      let last = 0;
      let bursts = 0;
      let quietSince = -1;
      for (let i = 0; i < data.length; i++) {
        const a = Math.abs(data[i]);
        if (a > peak) peak = a;
        if (a > 1e-6) {
          if (quietSince < 0 || i - quietSince > rate * 0.01) bursts += 1;
          last = i;
          quietSince = i;
        }
      }
      out[`${kind}${count === undefined ? '' : `(${count})`}`] = { peak, end: last / rate, bursts };
    }
    return out;
  });
  const silent = Object.entries(sounds).filter(([, s]) => !(s.peak > 0.002));
  check(silent.length === 0, 'every sound kind makes a sound', JSON.stringify(silent));
  // Each voice is silent from its stop time on: attack + decay + 0.05 s after its start.
  const ends = { chime: 1.302, elevator: 1.554, pop: 0.208, pingpong: 0.112, table: 0.097, arcade: 0.213 };
  const wrongEnd = Object.entries(ends).filter(([k, t]) => Math.abs(sounds[k].end - t) > 0.01);
  check(wrongEnd.length === 0, 'each sound stops when its envelope says', JSON.stringify(wrongEnd.map(([k]) => [k, sounds[k].end])));
  check(
    sounds['keys(20)'].bursts === 8 && sounds['keys(0)'].bursts === 1 && sounds.keys.bursts === 4,
    'keys clicks 4 times by default, at least once and at most 8 times',
    JSON.stringify([sounds['keys(20)'], sounds['keys(0)'], sounds.keys]),
  );

  // ---- A working agent is failed after a reload --------------------------------------
  const agentA = 'cost-a-7d1e';
  await mustCall(page, 'save_agent', { id: agentA, role: 'Agente de Custo', folder: project });
  await page.evaluate(() => localStorage.setItem('ade_cost_limit', '1'));
  await page.reload();
  await shellReady(page);
  // The agent comes back as a task pane of the cockpit.
  const statusA = page.getByTestId(`task-pane-${agentA}`).getByTestId('task-status');
  await statusA.waitFor({ timeout: STEP_MS });
  check((await statusA.getAttribute('data-status')) === 'failed', 'an agent still working when the page reloads is shown as failed');
  const stored = JSON.parse(await page.evaluate((f) => localStorage.getItem(`ade_active_agents_${f}`), project));
  check(stored.length === 1 && stored[0].status === 'failed', "the folder's agent list is stored with it", JSON.stringify(stored));
  await watchToasts(page);

  // ---- The cost limit: a task whose cost crosses $1 is killed, once ------------------
  writeFileSync(scenario, ['attempt *', resultLine(0.4), 'sleep 0.2', resultLine(0.9), 'sleep 0.2', resultLine(1.2), 'hang', ''].join('\n'));
  await mustCall(page, 'spawn_task', { folder: project, prompt: 'spend', effort: 'high', model: '', taskId: agentA });
  await page.getByText('Custo excedido! Agentes interrompidos.').first().waitFor({ timeout: STEP_MS });
  const costChip = page.locator('[data-testid="cost-chip"]');
  check((await costChip.textContent()) === '$1.200', 'the cost chip shows the total', await costChip.textContent());
  check((await page.locator('[data-testid="cost-meter"]').getAttribute('data-level')) === 'over', 'the chip turns red over the limit');
  await eventually(() => fakePids(state).length > 0 && fakePids(state).every((pid) => !processAlive(pid)), 'the agent is killed');
  const hangPid = existsSync(path.join(state, 'hang-pid')) ? Number(readFileSync(path.join(state, 'hang-pid'), 'utf8')) : 0;
  check(hangPid === 0 || !processAlive(hangPid), 'crossing the limit killed the agent and what it started');
  await shot(page, 'cost-limit');

  // A second agent adds $0.30 above the limit: no second kill; it finishes, and its
  // success outside a squad run offers the Auto-PR review of the workspace's diff.
  writeFileSync(scenario, ['attempt *', resultLine(0.3), 'exit 0', ''].join('\n'));
  await mustCall(page, 'spawn_task', { folder: project, prompt: 'more', effort: 'high', model: '', taskId: 'cost-b-55aa' });
  const autoPr = page.locator('[data-testid="auto-pr"]');
  await autoPr.waitFor({ timeout: STEP_MS });
  await eventually(async () => (await costChip.textContent()) === '$1.500', 'the total includes the second agent');
  const kills = (await toastLog(page)).filter((t) => t.text.includes('Custo excedido!'));
  check(kills.length === 1 && kills[0].kind === 'error', 'a further rise over the limit does not kill again', JSON.stringify(kills));
  const expectedDiff = await mustCall(page, 'get_git_diff', { folder: project });
  const shownDiff = await page.getByTestId('diff-text').textContent();
  check(
    (await page.getByTestId('auto-pr-title').inputValue()) === 'Auto-PR: Atualização pelo Agente cost-b' &&
      expectedDiff.trim() !== '' &&
      shownDiff.trim() === expectedDiff.trim(),
    "the Auto-PR review shows the workspace's diff and proposes a title",
    shownDiff.slice(0, 200),
  );
  await shot(page, 'auto-pr');
  await autoPr.getByRole('button', { name: 'Cancelar' }).click();
  await autoPr.waitFor({ state: 'detached', timeout: STEP_MS });

  // "Exportar" writes the last agent's log to report.md in the project.
  await page.getByTestId('export-report').click();
  await page.getByText('Exportado para report.md').waitFor({ timeout: STEP_MS });
  const report = readFileSync(path.join(project, 'report.md'), 'utf8');
  const logA = await mustCall(page, 'get_task_logs', { id: agentA });
  check(logA.includes('\x1b[') && logA.includes('\r\n'), "the agent's log is terminal output, with escape codes and CR LF", JSON.stringify(logA.slice(0, 120)));
  check(
    !/[\x1b\r]/.test(report) && report === logA.replace(/\x1b\[[0-9;]*m/g, '').replace(/\r\n/g, '\n'),
    '"Exportar" writes the last agent\'s log to report.md as text, without escape codes or CR',
    JSON.stringify(report.slice(0, 160)),
  );

  // "Limpar" resets the tracking, so the next crossing kills again.
  await page.getByTestId('clear-agents').click();
  await eventually(async () => (await costChip.textContent()) === '$0.000', '"Limpar" resets the cost');
  await eventually(async () => (await page.locator('[data-testid^="task-pane-"]').count()) === 0, '"Limpar" empties the agent list');
  check(true, '"Limpar" resets the cost and empties the agent list');
  writeFileSync(scenario, ['attempt *', resultLine(1.2), 'hang', ''].join('\n'));
  await mustCall(page, 'spawn_task', { folder: project, prompt: 'again', effort: 'high', model: '', taskId: 'cost-c-9f00' });
  await eventually(async () => (await toastLog(page)).filter((t) => t.text.includes('Custo excedido!')).length === 2, 'a new crossing after "Limpar" kills again');
  await eventually(() => fakePids(state).every((pid) => !processAlive(pid)), 'the third agent is killed');
  check(true, 'after "Limpar" a new crossing kills again');

  // ---- Closing the only project tab --------------------------------------------------
  await page.getByTitle('Nova Aba / Sessão (+)').click();
  await eventually(async () => (await page.locator('[data-testid="project-row"]').count()) === 2, 'a second tab');
  check((await page.locator('[data-testid="branch-chip"]').count()) === 0, 'a new session has no folder and no branch');
  await page.locator('[data-testid="project-row"]').filter({ hasText: 'kiwi-shop' }).click();
  await chip.waitFor({ timeout: STEP_MS });
  // An agent working in the project when its tab goes away.
  writeFileSync(scenario, ['attempt *', 'hang', ''].join('\n'));
  await mustCall(page, 'save_agent', { id: 'long-d-1234', role: 'Longo', folder: project });
  await mustCall(page, 'spawn_task', { folder: project, prompt: 'wait', effort: 'high', model: '', taskId: 'long-d-1234' });
  await eventually(() => fakePids(state).some((pid) => processAlive(pid)), 'the long agent runs');
  // Both close buttons in one go: the second click finds its tab the only one left.
  await page.evaluate(() => {
    const rowsNow = [...document.querySelectorAll('[data-testid="project-row"]')];
    const byName = (n) => rowsNow.find((r) => r.textContent.includes(n)).querySelector('[title="Fechar aba"]');
    byName('New session').click();
    byName('kiwi-shop').click();
  });
  await eventually(async () => (await page.locator('[data-testid="project-row"]').count()) === 1, 'one tab left');
  const left = await page.locator('[data-testid="project-row"]').textContent();
  check(left.includes('kiwi-shop'), 'closing the only project tab keeps the tab', left);
  await eventually(() => fakePids(state).every((pid) => !processAlive(pid)), "closing the tab stops the project's agents");
  check(true, "closing the only project tab stopped the project's processes");
  check((await chip.textContent()).includes('feature/kiwi-cart'), 'the kept tab still shows its branch');
  await shot(page, 'after-close');

  check(pageErrors.length === 0, 'the page logged no errors', pageErrors.join(' | '));

  await context.close();
  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino exits cleanly', tavrino.out.stderr.trim());
}

await runScript(run, { name: 'shell e2e', wholeRunMs: WHOLE_RUN_MS });
