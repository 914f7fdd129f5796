// End to end: the preview view and the editor against a real `tavrino --serve`, real
// Chromium, real files and a real `npm run dev` (a small fixture server standing in for
// Vite). Run from ui/: `node e2e/editor-preview.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-editor-shots)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  check,
  loadShell,
  seedStorage,
  held,
  installFakeAgent,
  launchChromium,
  makeProject,
  git,
  pageCall,
  prepareRun,
  processesOf,
  runScript,
  screenshots,
  serveRun,
  toastShown,
  until,
  watchToasts,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-editor-shots';
const WHOLE_RUN_MS = 240_000;
const STEP_MS = 20_000;
const shot = screenshots(SHOTS_DIR);

// ---- Fixtures ------------------------------------------------------------------------------

/** A static site: an index.html, a few folders and files for the explorer, a binary file. */
function makeSite(root) {
  const dir = makeProject(root, 'site');
  mkdirSync(path.join(dir, 'src'), { recursive: true });
  mkdirSync(path.join(dir, 'assets'), { recursive: true });
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html><html><body><h1>Olá do preview</h1></body></html>\n');
  writeFileSync(path.join(dir, 'src', 'b.ts'), 'export const zebraquokka = 2;\n');
  writeFileSync(path.join(dir, 'src', 'a.ts'), 'export const a = 1;\n');
  writeFileSync(path.join(dir, 'assets', 'style.css'), 'h1 { color: teal; }\n');
  writeFileSync(path.join(dir, 'notes.txt'), 'primeira nota\n');
  writeFileSync(path.join(dir, 'Zeta.md'), '# Zeta\n');
  writeFileSync(path.join(dir, 'logo.bin'), Buffer.from([0x89, 0x50, 0xff, 0x00, 0xfe, 0x01]));
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'site');
  return dir;
}

/** A Vite-type project whose `dev` script is a tiny server taking Vite's flags. */
function makeViteApp(root) {
  const dir = makeProject(root, 'vite-app');
  writeFileSync(
    path.join(dir, 'package.json'),
    JSON.stringify({ name: 'vite-app', private: true, scripts: { dev: 'node dev-server.mjs', build: 'true' }, devDependencies: { vite: '^7.0.0' } }, null, 2),
  );
  writeFileSync(
    path.join(dir, 'dev-server.mjs'),
    [
      "import { createServer } from 'node:http';",
      "const arg = (name) => { const i = process.argv.indexOf(name); return i > 0 ? process.argv[i + 1] : undefined; };",
      "const port = Number(arg('--port') ?? 5173);",
      "createServer((req, res) => { res.setHeader('content-type', 'text/html; charset=utf-8'); res.end('<h1>Servidor Vite de teste</h1>'); })",
      "  .listen(port, arg('--host') ?? '127.0.0.1');",
      '',
    ].join('\n'),
  );
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'vite app');
  return dir;
}

/** The page served on 127.0.0.1 at `port`, or null when nothing answers. */
async function served(port) {
  try {
    const res = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(1500), headers: { host: `localhost:${port}` } });
    return await res.text();
  } catch {
    return null;
  }
}
const answers = async (port) => (await served(port)) !== null;

// ---- The page ------------------------------------------------------------------------------

const tabButton = (page, tab) => page.locator(`[role="tab"][data-tab="${tab}"]`);
const editorText = async (page) =>
  ((await page.locator('[data-testid="code-editor"] .view-lines').textContent().catch(() => '')) ?? '').replace(/\u00a0/g, ' ');
const explorerNames = (page) => page.locator('[data-testid="explorer-row"] .ed-row-name').allTextContents();
const explorerRow = (page, name) => page.locator('[data-testid="explorer-row"]').filter({ has: page.locator('.ed-row-name', { hasText: new RegExp(`^${name.replace('.', '\\.')}$`) }) });
const tabs = (page) => page.locator('[data-testid="editor-tab"]');
const tabPaths = (page) => tabs(page).evaluateAll((els) => els.map((el) => el.getAttribute('data-path')));
const activeTabPath = (page) => page.locator('[data-testid="editor-tab"][aria-selected="true"]').getAttribute('data-path');
const status = (page) => page.getByTestId('editor-status').textContent();

/** Types at the end of the editor's first line. */
async function typeInEditor(page, text) {
  await page.locator('[data-testid="code-editor"] .view-lines').click();
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

async function openShell(browser, env, site, vite, extra = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await seedStorage(context, {
    ade_folder: site,
    ade_projects_list: JSON.stringify([
      { id: 'p-site', name: 'site', path: site },
      { id: 'p-vite', name: 'vite-app', path: vite },
    ]),
    ade_active_project_id: 'p-site',
    ade_cockpit_show_preview: 'false',
    ...extra,
  });
  const { page, errors, sent } = await loadShell(context, env.address, {
    prepare: (p) => process.env.E2E_DEBUG && p.on('console', (msg) => console.log('PAGE', msg.type(), msg.text())),
  });
  await watchToasts(page);
  return { context, page, errors, sent };
}

async function selectProject(page, id) {
  await page.locator(`[data-testid="project-row"][data-project-id="${id}"]`).click();
}

// ---- Preview -----------------------------------------------------------------------------------

async function previewChecks(page, site, vite) {
  console.log('---- preview');
  await tabButton(page, 'preview').click();
  const badge = page.getByTestId('preview-badge');
  await until('the preview starts by itself', async () => (await badge.textContent()).startsWith('Servidor Ativo ('));
  const port = Number(/\((\d+)/.exec(await badge.textContent())[1]);
  check((await badge.textContent()) === `Servidor Ativo (${port} · static)`, `the badge reads "Servidor Ativo (${port} · static)"`);
  await toastShown(page, 'success', `Servidor de preview iniciado na porta ${port}`);
  check(true, `a project with an index.html starts its preview when the tab is shown: "Servidor de preview iniciado na porta ${port}"`);
  const frame = page.frameLocator('iframe[title="Live App Preview"]');
  await until('the frame shows the page', async () => (await frame.locator('h1').textContent({ timeout: 1000 }).catch(() => '')) === 'Olá do preview');
  check(true, 'the frame shows the project’s index.html');
  const sandbox = await page.locator('iframe[title="Live App Preview"]').getAttribute('sandbox');
  check(sandbox === 'allow-scripts allow-forms allow-same-origin', 'the frame is sandboxed to scripts, forms and same origin', sandbox);
  await shot(page, 'preview-desktop');

  const box = page.getByTestId('preview-frame-box');
  for (const [device, width] of [
    ['Tablet', 768],
    ['Mobile', 375],
  ]) {
    await page.getByRole('button', { name: device, exact: true }).click();
    await until(`the ${device} width`, async () => Math.round((await box.boundingBox()).width) === width);
    check(true, `"${device}" shows the frame ${width} px wide`);
    await shot(page, `preview-${device.toLowerCase()}`);
  }
  await page.getByRole('button', { name: 'Desktop', exact: true }).click();

  await page.getByRole('button', { name: 'Parar', exact: true }).click();
  await toastShown(page, 'neutral', 'Servidor de preview parado.');
  await until('the badge goes inactive', async () => (await badge.textContent()) === 'Servidor Inativo');
  await until('the stopped server stops answering', async () => !(await answers(port)));
  check(true, '"Parar" stops the server: "Servidor de preview parado.", "Servidor Inativo", the port closed');
  await page.getByRole('button', { name: 'Iniciar', exact: true }).click();
  await until('started again', async () => (await badge.textContent()).startsWith('Servidor Ativo ('));
  const again = Number(/\((\d+)/.exec(await badge.textContent())[1]);
  await toastShown(page, 'success', `Servidor de preview ativo na porta ${again}`);
  check(await answers(again), `"Iniciar" starts it again: "Servidor de preview ativo na porta ${again}"`);

  // Another folder: the site's server stops; the Vite project is detected and started.
  await selectProject(page, 'p-vite');
  // (The dev server, started next, may take the same port.)
  await until('the static server of the old folder stops', async () => !((await served(again)) ?? '').includes('Olá do preview'));
  check(true, 'changing the folder stops the old folder’s server');
  await until('the vite project starts', async () => / · vite\)$/.test(await badge.textContent()), 30_000);
  const vitePort = Number(/\((\d+)/.exec(await badge.textContent())[1]);
  await until('the frame shows the dev server', async () => (await frame.locator('h1').textContent({ timeout: 1000 }).catch(() => '')) === 'Servidor Vite de teste');
  check(processesOf(vite).some((p) => p.includes('dev-server.mjs')), `a vite project with a dev script runs "npm run dev" on port ${vitePort} and is shown`);
  await shot(page, 'preview-vite');

  await selectProject(page, 'p-site');
  // (The project's pilot pane keeps running in its cockpit; only the dev server must go.)
  const devServer = () => processesOf(vite).filter((p) => /dev-server\.mjs|npm/.test(p));
  // (The site's server, started next, may take the same port.)
  await until('the dev server of the vite project ends', async () => devServer().length === 0 && !((await served(vitePort)) ?? '').includes('Servidor Vite'));
  check(true, 'changing the folder again leaves no process of the dev server behind');
  await until('the site starts again', async () => / · static\)$/.test(await badge.textContent()));
  await page.getByRole('button', { name: 'Parar', exact: true }).click();
  await until('stopped', async () => (await badge.textContent()) === 'Servidor Inativo');
}

// ---- Editor ------------------------------------------------------------------------------------

async function editorChecks(shell, site, vite) {
  const { page, sent } = shell;
  console.log('---- editor');
  await tabButton(page, 'editor').click();
  await page.getByTestId('editor-empty').waitFor({ timeout: STEP_MS });
  check((await page.getByTestId('editor-empty').textContent()).includes('Nenhum arquivo aberto no editor.'), 'with no tab the empty state shows');
  await until('the explorer lists the folder', async () => (await explorerNames(page)).includes('index.html'));
  const names = (await explorerNames(page)).filter((n) => !n.startsWith('.'));
  check(JSON.stringify(names) === JSON.stringify(['assets', 'src', 'index.html', 'logo.bin', 'notes.txt', 'README.md', 'Zeta.md']), 'the explorer lists directories first, then names in locale order', names.join(', '));

  const srcReads = () => sent.filter((f) => f.cmd === 'read_dir' && f.args.path === path.join(site, 'src')).length;
  check(srcReads() === 0 && !(await explorerNames(page)).includes('a.ts'), 'a directory is not read before it is opened');
  await explorerRow(page, 'src').click();
  await until('src expands', async () => (await explorerNames(page)).includes('a.ts'));
  const indent = await explorerRow(page, 'a.ts').evaluate((el) => el.style.paddingLeft);
  check(srcReads() === 1 && indent === '34px', 'opening it reads its level once and indents its files (34 px)', `${srcReads()} ${indent}`);
  await explorerRow(page, 'src').click();
  check(!(await explorerNames(page)).includes('a.ts'), 'a second click collapses it');
  await explorerRow(page, 'src').click();
  await until('expanded again', async () => (await explorerNames(page)).includes('a.ts'));
  check(srcReads() === 1, 'expanding it again reads nothing new');

  // Open, type, save.
  const fileA = path.join(site, 'src', 'a.ts');
  await explorerRow(page, 'a.ts').click();
  await until('a.ts shows in the editor', async () => (await editorText(page)).includes('export const a = 1;'), 30_000);
  check((await activeTabPath(page)) === fileA && (await status(page)) === 'Salvo', 'a file clicked in the explorer opens in a tab with its text');
  await typeInEditor(page, ' // editado');
  await until('Modificado', async () => (await status(page)) === 'Modificado');
  check((await tabs(page).first().locator('.ed-dirty[title="Modificado"]').count()) === 1, 'typing marks the tab "Modificado"');
  await page.keyboard.press('Control+S');
  await toastShown(page, 'success', 'Salvo: a.ts');
  await until('saved on disk', async () => readFileSync(fileA, 'utf8') === 'export const a = 1; // editado\n');
  check((await status(page)) === 'Salvo', 'Ctrl+S writes the file, shows "Salvo: a.ts" and the tab is clean again');

  // Three tabs; the same file twice keeps one tab.
  await explorerRow(page, 'notes.txt').click();
  await explorerRow(page, 'index.html').click();
  await explorerRow(page, 'notes.txt').click();
  await until('notes.txt shows', async () => (await editorText(page)).includes('primeira nota'));
  check((await tabPaths(page)).length === 3, 'three files make three tabs; opening one again keeps a single tab');
  await shot(page, 'editor-three-tabs');

  // A dirty tab asks before it closes.
  await typeInEditor(page, ' rascunho');
  await until('notes.txt dirty', async () => (await status(page)) === 'Modificado');
  const notesTab = tabs(page).filter({ hasText: 'notes.txt' });
  await notesTab.getByTitle('Fechar aba (Ctrl+W / Cmd+W)').click();
  const question = page.getByTestId('message-box');
  await question.waitFor({ timeout: STEP_MS });
  check((await question.textContent()).includes('O arquivo "notes.txt" possui alterações não salvas. Deseja fechar mesmo assim?'), 'closing a dirty tab asks first');
  await question.getByTestId('message-box-refuse').click();
  check((await tabPaths(page)).length === 3, 'cancelling keeps the tab');
  await notesTab.getByTitle('Fechar aba (Ctrl+W / Cmd+W)').click();
  await question.waitFor({ timeout: STEP_MS });
  await question.getByTestId('message-box-accept').click();
  await until('notes.txt closed', async () => (await tabPaths(page)).length === 2);
  check(readFileSync(path.join(site, 'notes.txt'), 'utf8') === 'primeira nota\n', 'confirming closes it and leaves the file as it was');

  // A change on disk is not overwritten without a word.
  await tabs(page).filter({ hasText: 'a.ts' }).locator('.ed-tab-label').click();
  await until('a.ts again', async () => (await editorText(page)).includes('editado'));
  // (Edited first: a clean tab takes in what changed on disk when it is shown again.)
  await typeInEditor(page, '!');
  await until('a.ts dirty', async () => (await status(page)) === 'Modificado');
  writeFileSync(fileA, 'export const a = 42; // por um agente\n');
  await page.keyboard.press('Control+S');
  await question.waitFor({ timeout: STEP_MS });
  check((await question.textContent()).includes('foi alterado no disco'), 'saving over a file changed on disk asks first');
  await question.getByTestId('message-box-refuse').click();
  check(readFileSync(fileA, 'utf8') === 'export const a = 42; // por um agente\n' && (await status(page)) === 'Modificado', 'cancelling keeps the disk’s version and the edit');

  // Edits survive leaving the view.
  await tabButton(page, 'cockpit').click();
  await tabButton(page, 'editor').click();
  await until('back in the editor', async () => (await editorText(page)).includes('editado!'));
  check((await status(page)) === 'Modificado', 'an unsaved edit is still there after visiting another tab');

  // A binary file gets the back end's message.
  await explorerRow(page, 'logo.bin').click();
  await page.getByTestId('editor-error').waitFor({ timeout: STEP_MS });
  check((await page.getByTestId('editor-error').textContent()).includes('contém dados binários'), 'a binary file shows the back end’s message instead of its bytes');

  // Ctrl+E hides and shows the explorer.
  await page.keyboard.press('Control+E');
  await page.getByTestId('editor-explorer').waitFor({ state: 'detached', timeout: STEP_MS });
  check((await page.evaluate(() => localStorage.getItem('tavrino_editor_show_explorer'))) === 'false', 'Ctrl+E hides the explorer and stores it');
  await page.keyboard.press('Control+E');
  await page.getByTestId('editor-explorer').waitFor({ timeout: STEP_MS });

  // Per folder, and back after a reload.
  await until('tabs stored', async () => {
    const stored = await page.evaluate((f) => localStorage.getItem(`tavrino_editor_open_tabs_${f}`), site);
    return stored && JSON.parse(stored).length === 3;
  });
  const before = await tabPaths(page);
  await selectProject(page, 'p-vite');
  await until('the vite project has no tabs', async () => (await tabPaths(page)).length === 0);
  await until('its explorer', async () => (await explorerNames(page)).includes('package.json'));
  await explorerRow(page, 'package.json').click();
  await until('package.json', async () => (await editorText(page)).includes('dev-server.mjs'));
  await selectProject(page, 'p-site');
  await until('the site’s tabs are back', async () => JSON.stringify(await tabPaths(page)) === JSON.stringify(before));
  check(true, 'each folder keeps its own tabs');
  // The unsaved edit of a.ts must not stop the reload: save it over the disk's version first.
  await tabs(page).filter({ hasText: 'a.ts' }).locator('.ed-tab-label').click();
  await until('the kept edit of a.ts', async () => (await status(page)) === 'Modificado' && (await editorText(page)).includes('editado!'));
  await page.keyboard.press('Control+S');
  await question.waitFor({ timeout: STEP_MS });
  await question.getByTestId('message-box-accept').click();
  await toastShown(page, 'success', 'Salvo: a.ts');
  // An edit not on disk makes the browser ask before the page goes.
  await typeInEditor(page, '?');
  await until('a.ts dirty again', async () => (await status(page)) === 'Modificado');
  await page.waitForTimeout(700);
  let asked = null;
  page.once('dialog', (dialog) => {
    asked = dialog.type();
    void dialog.accept();
  });
  await page.reload();
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: STEP_MS });
  await until('the tabs come back after a reload', async () => JSON.stringify(await tabPaths(page)) === JSON.stringify(before));
  check((await activeTabPath(page)) === fileA, 'the tabs and the active one come back after a reload');
  check(asked === 'beforeunload', 'reloading with an unsaved edit asks first', String(asked));
  await until('its text re-read from disk', async () => (await editorText(page)).includes('export const a = 1; // editado!'));
  check(!(await editorText(page)).includes('?'), 'the active tab’s text is read from disk again');
}

// ---- The whole run -------------------------------------------------------------------------

async function run() {
  const env = prepareRun('tavrino-editor-', SHOTS_DIR);
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const site = makeSite(env.root);
  const vite = makeViteApp(env.root);
  const served = await serveRun(env);
  env.address = served.address;
  held.browser = await launchChromium(env.home);
  const shell = await openShell(held.browser, env, site, vite);
  await previewChecks(shell.page, site, vite);
  await editorChecks(shell, site, vite);

  // The window's minimum size.
  await shell.page.setViewportSize({ width: 800, height: 550 });
  await shot(shell.page, 'editor-800x550');
  await tabButton(shell.page, 'preview').click();
  await shell.page.getByTestId('preview-badge').waitFor({ timeout: STEP_MS });
  await shot(shell.page, 'preview-800x550');

  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await pageCall(shell.page, 'kill_folder_processes', { folder: site });
  await pageCall(shell.page, 'stop_preview_server', {});
}

await runScript(run, { name: 'editor and preview e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
