// What every end-to-end script needs: where the program, the browser and the fakes are,
// checks that print what they verified, time limits, calls into the page's bridge, the
// toasts the page showed, and clean-up of the program, the browser and the temporary
// folder however a run ends.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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
