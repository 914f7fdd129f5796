// End-to-end check of browser mode: a real `tavrino --serve`, a real Chromium, and the page
// talking to the back end over the bridge. Run from ui/: `node e2e/run.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  TAVRINO_BIN,
  CHROMIUM_BIN,
  CheckFailed,
  check,
  withTimeout,
  held,
  pageCall,
  runScript,
  startTavrino,
} from './support.mjs';

const BUNDLE_ID = 'com.velmor.tavrino';

const WHOLE_RUN_MS = 60_000;
const STEP_MS = 15_000;

// As a user would start it: the secret is the one tavrino makes up itself.
function startTavrinoIn(dataHome, home) {
  const env = { ...process.env, XDG_DATA_HOME: dataHome, HOME: home };
  delete env.TAVRINO_TOKEN;
  return startTavrino(env);
}

async function run() {
  check(existsSync(TAVRINO_BIN), `tavrino executable at ${TAVRINO_BIN}`, 'not found; build it or set TAVRINO_BIN');
  check(existsSync(CHROMIUM_BIN), `chromium at ${CHROMIUM_BIN}`, 'not found; set CHROMIUM_BIN');

  held.tmp = mkdtempSync(path.join(tmpdir(), 'tavrino-e2e-'));
  const dataHome = path.join(held.tmp, 'data');
  const home = path.join(held.tmp, 'home');
  mkdirSync(dataHome);
  mkdirSync(home);

  const tavrino = startTavrinoIn(dataHome, home);
  const line = await withTimeout(tavrino.firstLine, STEP_MS, 'waiting for the address line');
  const match = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([^\s&#]+))$/.exec(line);
  check(match !== null, 'tavrino prints its address line', JSON.stringify(line));
  const [, address, portText, secret] = match;
  const port = Number(portText);
  const origin = `http://127.0.0.1:${port}`;
  check(secret.length >= 32, 'the generated secret is long', `${secret.length} characters`);
  const dataDir = path.join(dataHome, BUNDLE_ID);
  check(existsSync(dataDir) && readdirSync(dataDir).length > 0, 'the database lives under the temporary XDG_DATA_HOME');

  held.browser = await withTimeout(
    chromium.launch({
      executablePath: CHROMIUM_BIN,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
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

  // ---- The user's browser: opens the printed address ---------------------------------
  const context = await held.browser.newContext();
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') {
      pageErrors.push(`${msg.text()} (${msg.location().url})`);
    }
  });

  const response = await page.goto(address, { timeout: STEP_MS });
  check(response?.status() === 200, 'the printed address leads to the page', `status ${response?.status()}`);
  check(
    response.request().redirectedFrom()?.url() === address,
    'the page was reached through a redirect',
    `redirected from ${response.request().redirectedFrom()?.url()}`,
  );
  check(
    page.url() === `${origin}/` && !page.url().includes(secret) && !page.url().includes('token'),
    'the address bar no longer holds the secret',
    page.url(),
  );
  const cookies = await context.cookies(origin);
  const cookie = cookies.find((c) => c.value === secret);
  check(cookie?.httpOnly === true, 'the secret was traded for an HttpOnly cookie', JSON.stringify(cookies));

  await page
    .locator('[data-testid="bridge-status"][data-status="connected"]')
    .waitFor({ timeout: STEP_MS })
    .catch(async () => {
      const status = await page.locator('[data-testid="bridge-status"]').getAttribute('data-status').catch(() => null);
      throw new CheckFailed(`the bridge never connected (data-status=${status}; page errors: ${pageErrors.join(' | ')})`);
    });
  check(true, 'the bridge status shows connected');
  await page.getByRole('heading', { name: 'Tavrino ADE', exact: true }).waitFor({ timeout: STEP_MS });
  check(true, 'the heading reads "Tavrino ADE"');

  const pruned = await pageCall(page, 'prune_old_logs', { days: 30 });
  check(pruned.ok && pruned.value === 0, 'prune_old_logs on a fresh database returns 0', JSON.stringify(pruned));

  const unknown = await pageCall(page, 'no_such_command_e2e', {});
  check(
    !unknown.ok && unknown.message.includes('no_such_command_e2e'),
    "an unknown command rejects with the back end's text",
    JSON.stringify(unknown),
  );
  check(pageErrors.length === 0, 'the page logged no errors', pageErrors.join(' | '));

  // ---- Anyone else on the machine: no secret, no cookie -------------------------------
  const stranger = await held.browser.newContext();
  const strangerPage = await stranger.newPage();
  const denied = await strangerPage.goto(`${origin}/`, { timeout: STEP_MS });
  check(denied?.status() === 401, 'a browser without the secret gets 401', `status ${denied?.status()}`);
  await stranger.close();

  // ---- Orderly end ---------------------------------------------------------------------
  await context.close();
  tavrino.child.kill('SIGTERM');
  const { code, signal } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit after SIGTERM');
  check(code === 0 && signal === null, 'SIGTERM ends tavrino with exit code 0', `code ${code}, signal ${signal}; stderr: ${tavrino.out.stderr.trim()}`);
  const lines = tavrino.out.stdout.split('\n').filter((l) => l !== '');
  check(lines.length === 1, 'tavrino printed exactly one line on stdout', JSON.stringify(lines));

  // ---- A restart keeps what the user chose -----------------------------------------------
  // The page's storage belongs to its origin, port included, in the browser's own profile.
  await held.browser.close();
  held.browser = null;
  const profileDir = path.join(held.tmp, 'browser-profile');
  const persistent = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM_BIN,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    env: { ...process.env, HOME: home },
    timeout: STEP_MS,
  });
  held.browser = persistent;
  const openShell = async () => {
    const again = startTavrinoIn(dataHome, home);
    const first = await withTimeout(again.firstLine, STEP_MS, 'waiting for the address line');
    const found = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=\S+)$/.exec(first);
    check(found !== null, 'tavrino prints its address line again', first);
    const tab = persistent.pages()[0] ?? (await persistent.newPage());
    await tab.goto(found[1], { timeout: STEP_MS });
    await tab.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: STEP_MS });
    return { tavrino: again, port: Number(found[2]), tab };
  };
  const stop = async (running) => {
    running.tavrino.child.kill('SIGTERM');
    await withTimeout(running.tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  };
  const before = await openShell();
  check(before.port === port, 'a restart serves on the port of the last start', `${before.port} after ${port}`);
  await before.tab.getByTestId('effort-select').selectOption('low');
  await stop(before);
  const after = await openShell();
  check(after.port === port, 'and again on the next one', `${after.port} after ${port}`);
  const effort = await after.tab.getByTestId('effort-select').inputValue();
  check(effort === 'low', 'the effort chosen before the restart is still chosen after it', effort);
  await stop(after);
}

await runScript(run, { name: 'e2e', wholeRunMs: WHOLE_RUN_MS });
