// End-to-end check of the page's own folder and file choosers and message box, which stand
// in for the native dialogs in browser mode: a real `tavrino --serve`, a real Chromium,
// real folders listed through `read_dir`. Run from ui/: `node e2e/folder-chooser.mjs`.
//
// TAVRINO_BIN       the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN      the browser to drive (default /usr/bin/chromium; never downloaded)
// SCREENSHOT_PATH   where to save a picture of the open chooser (default: not saved)
import { existsSync, mkdirSync, mkdtempSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  TAVRINO_BIN,
  CHROMIUM_BIN,
  check,
  withTimeout,
  held,
  runScript,
  startTavrino,
  launchChromium,
} from './support.mjs';

const SCREENSHOT_PATH = process.env.SCREENSHOT_PATH || '';

const WHOLE_RUN_MS = 90_000;
const STEP_MS = 15_000;

// As a user would start it: the secret is the one tavrino makes up itself.
function startTavrinoIn(dataHome, home) {
  const env = { ...process.env, XDG_DATA_HOME: dataHome, HOME: home };
  delete env.TAVRINO_TOKEN;
  return startTavrino(env);
}

// Starts a dialog from the page and hands back its eventual answer, without waiting for it.
function openFromPage(page, fn, options) {
  return page.evaluate(
    ([name, opts]) =>
      window.tavrinoDialogs[name](...opts).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, message: error instanceof Error ? error.message : String(error) }),
      ),
    [fn, options],
  );
}

async function listedNames(page) {
  const list = page.getByTestId('folder-chooser-list');
  await list.and(page.locator('[aria-busy="false"]')).waitFor({ timeout: STEP_MS });
  return page.getByTestId('folder-chooser-entry').allTextContents().then((names) => names.map((n) => n.slice(1).trim()));
}

async function waitForFolder(page, folder) {
  await page.locator(`[data-testid="folder-chooser-list"][data-folder="${folder}"][aria-busy="false"]`).waitFor({ timeout: STEP_MS });
}

async function run() {
  check(existsSync(TAVRINO_BIN), `tavrino executable at ${TAVRINO_BIN}`, 'not found; build it or set TAVRINO_BIN');
  check(existsSync(CHROMIUM_BIN), `chromium at ${CHROMIUM_BIN}`, 'not found; set CHROMIUM_BIN');

  held.tmp = realpathSync(mkdtempSync(path.join(tmpdir(), 'tavrino-chooser-')));
  const dataHome = path.join(held.tmp, 'data');
  const home = path.join(held.tmp, 'home');
  const projects = path.join(home, 'projetos');
  for (const dir of [dataHome, path.join(projects, 'alpha', 'src'), path.join(projects, 'beta'), path.join(projects, '.oculta')]) {
    mkdirSync(dir, { recursive: true });
  }
  writeFileSync(path.join(projects, 'notas.txt'), 'notas\n');
  writeFileSync(path.join(projects, 'beta', 'leia-me.md'), '# beta\n');

  const tavrino = startTavrinoIn(dataHome, home);
  const line = await withTimeout(tavrino.firstLine, STEP_MS, 'waiting for the address line');
  const match = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line);
  check(match !== null, 'tavrino prints its address line', JSON.stringify(line));

  held.browser = await launchChromium(home, ['--disable-quic']);
  const context = await held.browser.newContext({ viewport: { width: 1150, height: 760 } });
  // The bridge goes through this relay so that a check can hold `read_dir` requests back,
  // as a slow disk or a busy machine would.
  const relay = { holdReadDir: false, held: [] };
  await context.routeWebSocket(/\/bridge/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      if (relay.holdReadDir && typeof message === 'string' && JSON.parse(message).cmd === 'read_dir') {
        relay.held.push(() => server.send(message));
      } else {
        server.send(message);
      }
    });
    server.onMessage((message) => ws.send(message));
  });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') pageErrors.push(`${msg.text()} (${msg.location().url})`);
  });
  await page.goto(match[1], { timeout: STEP_MS });
  await page.waitForFunction(() => window.tavrinoDialogs !== undefined, null, { timeout: STEP_MS });

  const mode = await page.evaluate(() => window.tavrinoDialogs.shellMode());
  check(mode === 'browser', 'the page knows it runs in a browser', mode);

  // ---- Folder chooser: browse, hidden folders, errors, choose --------------------------
  const chosen = openFromPage(page, 'pickFolder', [{ title: 'Selecione a pasta do projeto', defaultPath: projects }]);
  const dialog = page.getByRole('dialog', { name: 'Selecione a pasta do projeto' });
  await dialog.waitFor({ timeout: STEP_MS });
  check(true, 'pickFolder opens the in-page chooser with the given title');
  await waitForFolder(page, projects);
  check((await page.getByTestId('folder-chooser-path').inputValue()) === projects, 'it starts in defaultPath');
  let names = await listedNames(page);
  check(JSON.stringify(names) === JSON.stringify(['alpha', 'beta']), 'only folders are listed, hidden ones left out', JSON.stringify(names));
  if (SCREENSHOT_PATH) {
    await page.screenshot({ path: SCREENSHOT_PATH });
    console.log(`     screenshot: ${SCREENSHOT_PATH}`);
  }

  await dialog.getByLabel('Mostrar ocultos').check();
  names = await listedNames(page);
  check(names.includes('.oculta'), 'hidden folders appear on request', JSON.stringify(names));

  await page.locator(`[data-testid="folder-chooser-entry"][data-path="${path.join(projects, 'alpha')}"]`).click();
  await waitForFolder(page, path.join(projects, 'alpha'));
  names = await listedNames(page);
  check(JSON.stringify(names) === JSON.stringify(['src']), 'a click on a folder opens it', JSON.stringify(names));
  await page.getByTestId('folder-chooser-up').click();
  await waitForFolder(page, projects);
  check(true, '"Pasta acima" goes back up');

  const pathField = page.getByTestId('folder-chooser-path');
  await pathField.fill(path.join(projects, 'nao-existe'));
  await pathField.press('Enter');
  const error = page.getByTestId('folder-chooser-error');
  await error.waitFor({ timeout: STEP_MS });
  check((await error.textContent()).startsWith('Diretório raiz inválido'), "a missing folder shows the back end's error", await error.textContent());
  await pathField.fill('/etc');
  await pathField.press('Enter');
  await page.getByText("Acesso negado: diretório de sistema protegido '/etc'").waitFor({ timeout: STEP_MS });
  check(true, 'a protected system folder is refused with the path guard\'s message');

  // A typed path is opened and returned when chosen without pressing Enter first.
  await pathField.fill(path.join(projects, 'beta'));
  await page.getByTestId('folder-chooser-select').click();
  const picked = await withTimeout(chosen, STEP_MS, 'waiting for pickFolder');
  check(picked.ok && picked.value === path.join(projects, 'beta'), 'pickFolder resolves with the chosen folder', JSON.stringify(picked));
  check((await page.getByTestId('folder-chooser').count()) === 0, 'the chooser is gone afterwards');

  // ---- Cancelling ------------------------------------------------------------------------
  const cancelled = openFromPage(page, 'pickFolder', [{}]);
  await page.getByTestId('folder-chooser').waitFor({ timeout: STEP_MS });
  await waitForFolder(page, home);
  check(true, 'without defaultPath the chooser starts in the home folder');
  await page.keyboard.press('Escape');
  const none = await withTimeout(cancelled, STEP_MS, 'waiting for a cancelled pickFolder');
  check(none.ok && none.value === null, 'Escape cancels with null', JSON.stringify(none));

  // ---- A path typed before the first listing arrives is kept ------------------------------
  relay.holdReadDir = true;
  const typedEarly = openFromPage(page, 'pickFolder', [{}]);
  await page.getByTestId('folder-chooser').waitFor({ timeout: STEP_MS });
  await page.waitForFunction(() => document.querySelector('[data-testid="folder-chooser-list"]')?.getAttribute('aria-busy') === 'true');
  await pathField.fill(path.join(projects, 'alpha'));
  relay.holdReadDir = false;
  for (const send of relay.held.splice(0)) send();
  await waitForFolder(page, home);
  check((await pathField.inputValue()) === path.join(projects, 'alpha'), 'a late listing leaves the typed path alone', await pathField.inputValue());
  await page.getByTestId('folder-chooser-select').click();
  const early = await withTimeout(typedEarly, STEP_MS, 'waiting for pickFolder');
  check(early.ok && early.value === path.join(projects, 'alpha'), 'the typed folder is the one chosen', JSON.stringify(early));

  // ---- File chooser ------------------------------------------------------------------------
  const file = openFromPage(page, 'pickFile', [{ title: 'Abrir Arquivo no Editor', defaultPath: projects }]);
  await page.getByRole('dialog', { name: 'Abrir Arquivo no Editor' }).waitFor({ timeout: STEP_MS });
  await waitForFolder(page, projects);
  names = await listedNames(page);
  check(JSON.stringify(names) === JSON.stringify(['alpha', 'beta', 'notas.txt']), 'the file chooser lists files after folders', JSON.stringify(names));
  const open = page.getByTestId('folder-chooser-select');
  check(await open.isDisabled(), '"Abrir" waits for a file');
  await page.locator(`[data-testid="folder-chooser-entry"][data-path="${path.join(projects, 'notas.txt')}"]`).click();
  await open.click();
  const pickedFile = await withTimeout(file, STEP_MS, 'waiting for pickFile');
  check(pickedFile.ok && pickedFile.value === path.join(projects, 'notas.txt'), 'pickFile resolves with the file', JSON.stringify(pickedFile));

  // ---- Message box -----------------------------------------------------------------------
  const asked = openFromPage(page, 'messageBox', ['Deseja mesmo fechar o agente?', { title: 'Fechar Agente', buttons: 'okCancel', okLabel: 'Fechar Agente' }]);
  const box = page.getByRole('alertdialog', { name: 'Fechar Agente' });
  await box.waitFor({ timeout: STEP_MS });
  await box.getByRole('button', { name: 'Fechar Agente' }).click();
  const accepted = await withTimeout(asked, STEP_MS, 'waiting for messageBox');
  check(accepted.ok && accepted.value === true, 'messageBox resolves true on the accepting button', JSON.stringify(accepted));

  check(pageErrors.length === 0, 'the page logged no errors', pageErrors.join(' | '));

  await context.close();
  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino ends with exit code 0', `code ${code}`);
}

await runScript(run, { name: 'folder chooser e2e', wholeRunMs: WHOLE_RUN_MS });
