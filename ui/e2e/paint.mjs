// How fast the interface paints: the gzipped size of what the page loads before its first
// paint, and the time from navigation to the painted shell (the header's title) in
// headless Chromium, median of N cold loads (fresh browser context, empty cache). The
// reference is a static page holding only that title, served over loopback by Node in
// the same run: the floor that no page can beat on this machine.
//   node e2e/paint.mjs [tavrino] [runs]     (from ui/; defaults ../build/tavrino and 5)
// UI_DIST names the built interface (default: ui-dist beside the executable).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const TAVRINO_BIN = path.resolve(process.argv[2] ?? process.env.TAVRINO_BIN ?? path.join(UI_DIR, '../build/tavrino'));
const RUNS = Number(process.argv[3] ?? 5);
const UI_DIST = process.env.UI_DIST ?? path.join(path.dirname(TAVRINO_BIN), 'ui-dist');
const CHROMIUM_BIN = process.env.CHROMIUM_BIN || '/usr/bin/chromium';

const REFERENCE_PAGE =
  '<!doctype html><html lang="pt-BR"><head><meta charset="UTF-8"><title>Tavrino ADE</title></head>' +
  '<body style="margin:0;background:#0a0c10;color:#e6edf3;font-family:system-ui">' +
  '<h1 elementtiming="shell" style="font-size:14px;margin:12px">Tavrino ADE</h1></body></html>';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** The files index.html pulls in before anything is painted: entry script, preloads, styles. */
function initialBundle() {
  const html = readFileSync(path.join(UI_DIST, 'index.html'), 'utf8');
  const refs = [...html.matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="\/?([^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const files = [{ name: 'index.html', bytes: Buffer.from(html) }, ...refs.map((r) => ({ name: r, bytes: readFileSync(path.join(UI_DIST, r)) }))];
  return files.map((f) => ({ name: f.name, raw: f.bytes.length, gzip: gzipSync(f.bytes, { level: 9 }).length }));
}

/** Milliseconds from navigation start to the paint of the element marked "shell". */
async function timeToShell(browser, url, cookie) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    if (cookie) await context.addCookies([cookie]);
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'commit' });
    return await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error('the shell was not painted within 15 s')), 15_000);
          new PerformanceObserver((list) => {
            for (const e of list.getEntries()) {
              if (e.identifier === 'shell') {
                clearTimeout(timer);
                resolve(e.renderTime || e.loadTime);
              }
            }
          }).observe({ type: 'element', buffered: true });
        }),
    );
  } finally {
    await context.close();
  }
}

const tmp = mkdtempSync(path.join(tmpdir(), 'tavrino-paint-'));
let child;
let browser;
let server;
try {
  mkdirSync(path.join(tmp, 'home'));
  const env = { ...process.env, HOME: path.join(tmp, 'home'), XDG_DATA_HOME: tmp };
  delete env.TAVRINO_TOKEN;
  child = spawn(TAVRINO_BIN, ['--serve'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')));
    });
    child.once('exit', (code) => reject(new Error(`tavrino exited (${code})`)));
  });
  const m = /^Tavrino ADE: http:\/\/127\.0\.0\.1:(\d+)\/\?token=(\S+)$/.exec(line);
  if (!m) throw new Error(`unexpected address line: ${line}`);
  const port = Number(m[1]);
  const cookie = { name: `tavrino_${port}`, value: m[2], domain: '127.0.0.1', path: '/', httpOnly: true, sameSite: 'Strict' };

  server = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(REFERENCE_PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const refUrl = `http://127.0.0.1:${server.address().port}/`;

  browser = await chromium.launch({
    executablePath: CHROMIUM_BIN,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    env: { ...process.env, HOME: path.join(tmp, 'home') },
  });

  // One load of each first, so that the browser process itself is warm for both.
  await timeToShell(browser, `http://127.0.0.1:${port}/`, cookie);
  await timeToShell(browser, refUrl, null);
  const shell = [];
  const reference = [];
  for (let i = 0; i < RUNS; i++) {
    shell.push(await timeToShell(browser, `http://127.0.0.1:${port}/`, cookie));
    reference.push(await timeToShell(browser, refUrl, null));
  }

  const bundle = initialBundle();
  const total = bundle.reduce((a, f) => ({ raw: a.raw + f.raw, gzip: a.gzip + f.gzip }), { raw: 0, gzip: 0 });
  for (const f of bundle) console.log(`initial file     ${f.name.padEnd(32)} ${(f.raw / 1024).toFixed(1).padStart(7)} KiB, gzip ${(f.gzip / 1024).toFixed(1).padStart(6)} KiB`);
  console.log(`initial total    ${''.padEnd(32)} ${(total.raw / 1024).toFixed(1).padStart(7)} KiB, gzip ${(total.gzip / 1024).toFixed(1).padStart(6)} KiB`);
  const ms = (xs) => xs.map((x) => x.toFixed(1)).join(' ');
  console.log(`shell painted    median ${median(shell).toFixed(1)} ms   (runs: ${ms(shell)})`);
  console.log(`static reference median ${median(reference).toFixed(1)} ms   (runs: ${ms(reference)})`);
  console.log(`ratio shell / reference ${(median(shell) / median(reference)).toFixed(2)}`);
} catch (err) {
  console.error(`paint benchmark failed: ${err?.stack ?? err}`);
  process.exitCode = 1;
} finally {
  await browser?.close().catch(() => {});
  server?.close();
  if (child && child.exitCode === null) child.kill('SIGTERM');
  rmSync(tmp, { recursive: true, force: true });
}
