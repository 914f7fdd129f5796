// What every end-to-end script needs: where the program, the browser and the fakes are,
// checks that print what they verified, time limits, calls into the page's bridge, the
// toasts the page showed, and clean-up of the program, the browser and the temporary
// folder however a run ends.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const FAKES = path.resolve(UI_DIR, '../tests/fakes');
export const TAVRINO_BIN = process.env.TAVRINO_BIN
  ? path.resolve(process.env.TAVRINO_BIN)
  : path.resolve(UI_DIR, '../build/tavrino');
export const CHROMIUM_BIN = process.env.CHROMIUM_BIN || '/usr/bin/chromium';

export class CheckFailed extends Error {}

export function check(condition, what, detail = '') {
  if (!condition) throw new CheckFailed(detail ? `${what}: ${detail}` : what);
  console.log(`ok   ${what}`);
}

export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new CheckFailed(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** Polls `probe` until it returns a truthy value, which it returns; fails after `ms`. */
export async function until(what, probe, ms = 20_000) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) throw new CheckFailed(`${what}: not within ${ms} ms (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Everything that has to be undone, whichever way the run ends: a failed check, the global
// time limit, an exception from the browser, or Ctrl-C. Scripts fill it in.
export const held = { child: null, browser: null, tmp: null, page: null };

export function killChild() {
  const child = held.child;
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

export async function cleanUp() {
  const { browser, child, tmp } = held;
  held.browser = null;
  if (browser) await withTimeout(browser.close(), 5_000, 'closing the browser').catch(() => {});
  killChild();
  if (child && child.exitCode === null && child.signalCode === null) {
    await withTimeout(new Promise((r) => child.once('exit', r)), 5_000, 'reaping tavrino').catch(() => {});
  }
  if (tmp) rmSync(tmp, { recursive: true, force: true });
  held.tmp = null;
}

// Last resort when the event loop is being torn down without cleanUp() having finished.
process.on('exit', () => {
  killChild();
  if (held.tmp) rmSync(held.tmp, { recursive: true, force: true });
});

/** git in `cwd`, with the run's temporary folder as HOME so no user configuration applies. */
export function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8', env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: held.tmp } });
}

/** Calls a command through the page's bridge: `{ ok, value }` or `{ ok: false, message }`. */
export async function pageCall(page, cmd, args) {
  return page.evaluate(
    ([c, a]) =>
      window.tavrinoBridge.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, message: error instanceof Error ? error.message : String(error) }),
      ),
    [cmd, args],
  );
}

export async function mustCall(page, cmd, args) {
  const r = await pageCall(page, cmd, args);
  if (!r.ok) throw new CheckFailed(`${cmd} failed: ${r.message}`);
  return r.value;
}

/** Keeps, in the page, every toast shown from now on: `{ kind, text }`. */
export async function watchToasts(page) {
  await page.evaluate(() => {
    window.__toastLog = [];
    const seen = new WeakSet();
    const record = () => {
      for (const el of document.querySelectorAll('[data-testid="toast"]')) {
        if (seen.has(el)) continue;
        seen.add(el);
        window.__toastLog.push({ kind: el.getAttribute('data-kind'), text: el.textContent });
      }
    };
    new MutationObserver(record).observe(document.body, { childList: true, subtree: true, characterData: true });
    record();
  });
}

export const toastLog = (page) => page.evaluate(() => window.__toastLog ?? []);

/** Running, that is: a killed process waiting to be reaped by its parent is not. */
export function processAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return false;
  }
}

/** Every command frame the page sends from now on, in order, as sent: `{ id, cmd, args }`. */
export function commandsSent(page) {
  const sent = [];
  page.on('websocket', (ws) => {
    ws.on('framesent', ({ payload }) => {
      try {
        const frame = JSON.parse(String(payload));
        if (frame && typeof frame.cmd === 'string') sent.push(frame);
      } catch {
        // not a command frame
      }
    });
  });
  return sent;
}

/**
 * Puts `entries` in the page's local storage before its first load only, so that a reload
 * finds what the page itself stored; frames of other sites (the preview's) are left alone.
 */
export function seedStorage(context, entries) {
  return context.addInitScript((stored) => {
    if (window !== window.top || sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  }, entries);
}

/**
 * The shell at `address` in a new page of `context`, its bridge connected. Keeps the errors
 * the page raises or logs (but those `expected` says it logs on purpose) and the commands it
 * sends; `prepare(page)` runs before the page loads.
 */
export async function loadShell(context, address, { expected = () => false, prepare = () => {} } = {}) {
  const page = await context.newPage();
  held.page = page;
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error' && !expected(msg.text())) errors.push(msg.text());
  });
  const sent = commandsSent(page);
  await prepare(page);
  await page.goto(address, { timeout: 20_000 });
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: 20_000 });
  return { page, errors, sent };
}

/** Every live process working in `folder` (its cwd there) or naming it on its command line. */
export function processesOf(folder) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').join(' ');
      let cwd = '';
      try {
        cwd = readlinkSync(`/proc/${entry}/cwd`);
      } catch {
        // not ours to read
      }
      const inside = cwd === folder || cwd.startsWith(`${folder}/`) || cmdline.includes(folder);
      if (inside && processAlive(Number(entry))) found.push(`${entry} ${cmdline.slice(0, 80)}`);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/**
 * Starts `tavrino --serve` with `env`. `firstLine` is the address line it prints (rejected
 * when the program cannot start or ends first); `exited` is how it ended.
 */
export function startTavrino(env) {
  const child = spawn(TAVRINO_BIN, ['--serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  held.child = child;
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => (out.stdout += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (out.stderr += d));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const firstLine = new Promise((resolve, reject) => {
    const onData = () => {
      const end = out.stdout.indexOf('\n');
      if (end < 0) return;
      child.stdout.off('data', onData);
      resolve(out.stdout.slice(0, end));
    };
    child.stdout.on('data', onData);
    child.once('error', (err) => reject(new CheckFailed(`cannot start ${TAVRINO_BIN}: ${err.message}`)));
    exited.then(({ code, signal }) =>
      reject(new CheckFailed(`tavrino ended before printing its address (code ${code}, signal ${signal}): ${out.stderr.trim()}`)),
    );
  });
  return { child, out, exited, firstLine };
}

/**
 * Runs a script's checks under a time limit for the whole run, prints the verdict, keeps a
 * picture of the page when a check fails (`failureShot`, a PNG path), cleans up and exits
 * with 0 or 1.
 */
/**
 * The start of every browser run: the executable and the browser are there, the shots
 * folder exists, and the run gets a temporary folder (named after `prefix`) with `home`,
 * `data` and `state` (the task fake's) folders in it, and the path of the task fake's
 * scenario file.
 */
export function prepareRun(prefix, shotsDir, stateName = 'task-state') {
  check(existsSync(TAVRINO_BIN), `tavrino executable at ${TAVRINO_BIN}`, 'not found; build it or set TAVRINO_BIN');
  check(existsSync(CHROMIUM_BIN), `chromium at ${CHROMIUM_BIN}`, 'not found; set CHROMIUM_BIN');
  mkdirSync(shotsDir, { recursive: true });
  held.tmp = mkdtempSync(path.join(tmpdir(), prefix));
  const root = held.tmp;
  const run = { root, home: path.join(root, 'home'), state: path.join(root, stateName), scenario: path.join(root, 'scenario.txt') };
  for (const d of [path.join(root, 'data'), run.home, run.state]) mkdirSync(d, { recursive: true });
  return run;
}

/**
 * `tavrino --serve` for a prepared run: its HOME and data folder, the task fake's state and
 * scenario, no fixed token or task timeout, plus `extraEnv`. Resolves with the child and the
 * address it printed.
 */
export async function serveRun(run, extraEnv = {}) {
  const env = {
    ...process.env,
    HOME: run.home,
    XDG_DATA_HOME: path.join(run.root, 'data'),
    FAKE_TASK_STATE: run.state,
    FAKE_TASK_SCENARIO: run.scenario,
    ...extraEnv,
  };
  delete env.TAVRINO_TOKEN;
  delete env.TAVRINO_TASK_TIMEOUT_SECS;
  const tavrino = startTavrino(env);
  const line = await withTimeout(tavrino.firstLine, 20_000, 'waiting for the address line');
  const address = /^Tavrino ADE: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line)?.[1];
  check(address !== undefined, 'tavrino prints its address line', line);
  return { tavrino, address };
}

export async function runScript(run, { name, wholeRunMs, failureShot = null }) {
  let failed = false;
  let globalTimer;
  const started = Date.now();
  try {
    const limit = new Promise((_, reject) => {
      globalTimer = setTimeout(() => reject(new CheckFailed(`the run took longer than ${wholeRunMs / 1000} s`)), wholeRunMs);
    });
    const onSignal = new Promise((_, reject) => {
      process.once('SIGINT', () => reject(new CheckFailed('interrupted')));
      process.once('SIGTERM', () => reject(new CheckFailed('terminated')));
    });
    await Promise.race([run(), limit, onSignal]);
    console.log(`${name}: all checks passed (${Math.round((Date.now() - started) / 1000)} s)`);
  } catch (err) {
    failed = true;
    console.error(`FAIL ${err instanceof CheckFailed ? err.message : (err?.stack ?? err)}`);
    if (failureShot && held.page) {
      await withTimeout(held.page.screenshot({ path: failureShot }), 5_000, 'screenshot').then(
        () => console.error(`     screenshot of the failure: ${failureShot}`),
        () => {},
      );
    }
  } finally {
    clearTimeout(globalTimer);
    // If tearing down hangs too, leave anyway; the 'exit' handler still kills tavrino.
    setTimeout(() => process.exit(1), 10_000).unref();
    await cleanUp();
  }
  process.exit(failed ? 1 : 0);
}

/** Numbered screenshots in `dir`: `shot(page, name)` writes `<nn>-<name>.png` and says so. */
export function screenshots(dir) {
  let number = 0;
  return async (page, name) => {
    number += 1;
    const file = path.join(dir, `${String(number).padStart(2, '0')}-${name}.png`);
    await page.screenshot({ path: file });
    console.log(`     screenshot ${file}`);
  };
}

export async function toastShown(page, kind, text, ms = 20_000) {
  await until(`the ${kind} toast "${text}"`, async () => (await toastLog(page)).some((t) => t.kind === kind && t.text.includes(text)), ms);
}

export const toastCount = async (page, text) => (await toastLog(page)).filter((t) => t.text.includes(text)).length;

/** The shell is painted and its bridge connected. */
export async function shellReady(page) {
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: 20_000 });
  await page.getByRole('heading', { name: 'Tavrino ADE', exact: true }).waitFor({ timeout: 20_000 });
}

/** A git project `name` under `root`/projects with one commit and nothing changed. */
export function makeProject(root, name) {
  const dir = path.join(root, 'projects', name);
  mkdirSync(dir, { recursive: true });
  git(dir, 'init', '-q', '-b', 'main');
  git(dir, 'config', 'user.name', 'Test');
  git(dir, 'config', 'user.email', 'test@example.invalid');
  git(dir, 'config', 'commit.gpgsign', 'false');
  writeFileSync(path.join(dir, 'README.md'), `# ${name}\n`);
  // The pilot's own files stay out of the diff.
  writeFileSync(path.join(dir, '.gitignore'), '.tavrino/\n');
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'first');
  return dir;
}

/** Debian's chromium, headless, with `home` as its HOME; `extraArgs` add to the usual flags. */
export function launchChromium(home, extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM_BIN,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
    env: { ...process.env, HOME: home },
    timeout: 20_000,
  });
}

/** The text a terminal shows (DOM renderer: one element per row), rows joined by line feeds. */
export async function terminalText(locator) {
  const rows = await locator
    .locator('.xterm-rows > div')
    .evaluateAll((els) => els.map((el) => el.textContent.replace(/\u00a0/g, ' ').trimEnd()));
  return rows.join('\n');
}

/** The same with the rows run together, for lines longer than the terminal is wide. */
export const terminalFlat = async (locator) => (await terminalText(locator)).replace(/\n/g, '');

/** The activity cards of a task pane: type, title, status chip and detail. */
export function activityCards(task) {
  return task.locator('.ck-card').evaluateAll((els) =>
    els.map((el) => ({
      type: el.getAttribute('data-type'),
      title: el.querySelector('.ck-card-title')?.textContent,
      chip: el.querySelector('.ck-status-chip')?.textContent ?? null,
      detail: el.querySelector('.ck-card-detail')?.textContent ?? null,
    })),
  );
}

export const FAKE_VERSION = '2.1.0 (Claude Code)';

/**
 * Installs one `claude` in `home`/.local/bin for every use: the CLI check, print mode (-p)
 * for tasks, anything else an interactive pane. The fakes are copied to `fakesDir` first,
 * so that the run holds its own. `beforeTask` is shell text run before a task's fake starts
 * (to pick its scenario, for example).
 */
export function installFakeAgent(home, fakesDir, beforeTask = '') {
  mkdirSync(fakesDir, { recursive: true });
  for (const name of ['fake-claude-pane', 'fake-claude-task']) {
    copyFileSync(path.join(FAKES, name), path.join(fakesDir, name));
    chmodSync(path.join(fakesDir, name), 0o755);
  }
  const bin = path.join(home, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  const claude = path.join(bin, 'claude');
  writeFileSync(
    claude,
    '#!/bin/sh\n' +
      `if [ "$1" = "--version" ]; then printf '%s\\n' "${FAKE_VERSION}"; exit 0; fi\n` +
      'if [ "$1" = "-p" ]; then\n' +
      beforeTask +
      `    exec "${fakesDir}/fake-claude-task" "$@"\n` +
      'fi\n' +
      `exec "${fakesDir}/fake-claude-pane" "$@"\n`,
  );
  chmodSync(claude, 0o755);
}

/**
 * A task that runs a Bash step, writes a file, says a line of text and succeeds with
 * 1.2k tokens and $0.250; `extraLines` are printed (as they are) before the result.
 */
export function taskScenario(extraLines = []) {
  const lines = [
    { type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Bash', input: { description: 'Roda os testes', command: 'npm test' } }] } },
    { type: 'user', message: { content: [{ type: 'tool_result', content: '42 passed' }] } },
    { type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Write', input: { file_path: 'src/app.ts' } }] } },
    { type: 'user', message: { content: [{ type: 'tool_result', content: '' }] } },
  ];
  return (
    'attempt *\n' +
    lines.map((l) => `out ${JSON.stringify(l)}`).join('\n') +
    '\nout Tudo pronto, ação concluída.\n' +
    extraLines.map((l) => `out ${l}\n`).join('') +
    `out ${JSON.stringify({ type: 'result', subtype: 'success', total_cost_usd: 0.25, usage: { input_tokens: 1000, output_tokens: 234 } })}\n` +
    'exit 0\n'
  );
}

/** Waits until the office's camera has stopped flying and returns where it is. */
export async function settledOfficeCamera(page) {
  let last = null;
  await until('the camera settles', async () => {
    const c = await page.evaluate(() => window.tavrinoOffice.camera());
    const same = last && Math.abs(c.cx - last.cx) < 0.01 && Math.abs(c.cy - last.cy) < 0.01 && Math.abs(c.zoom - last.zoom) < 1e-6;
    last = c;
    return same;
  });
  return last;
}
