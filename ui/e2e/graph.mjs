// End to end: the graph view against a real `tavrino --serve`, real Chromium, real files and
// the graphify tool replaced by its fake. A project without a graph document shows its file
// tree (expanded, filtered, a file opened in the editor); a document of 12 nodes and 30
// edges is drawn as a network (footer, search, a community switched off); "Graphify" runs
// the fake tool and draws what it wrote; a folder that cannot be read shows the error state
// and "Tentar Novamente" loads it again. Run from ui/: `node e2e/graph.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-graph-shots)
import { chmodSync, copyFileSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  FAKES,
  check,
  held,
  installFakeAgent,
  launchChromium,
  makeProject,
  prepareRun,
  runScript,
  screenshots,
  serveRun,
  until,
  watchToasts,
  loadShell,
  seedStorage,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-graph-shots';
const WHOLE_RUN_MS = 180_000;
const STEP_MS = 20_000;
const shot = screenshots(SHOTS_DIR);

/** 12 nodes in three communities (6, 4 and 2, the last one unnamed) and 30 edges. */
function graphDocument(root) {
  const communityOf = (i) => (i < 6 ? 0 : i < 10 ? 1 : 13);
  const nodes = Array.from({ length: 12 }, (_, i) => ({
    id: `n${i}`,
    // A label that would be markup if it were taken as HTML.
    label: i === 3 ? '<img src=x onerror="window.__pwned=1">' : `símbolo_${i}`,
    source_file: `src/mod${i}.ts`,
    community: communityOf(i),
    ...(communityOf(i) === 0 ? { community_name: 'Núcleo' } : communityOf(i) === 1 ? { community_name: 'Interface' } : {}),
  }));
  const links = [];
  for (let i = 0; i < 30; i++) links.push({ source: `n${i % 12}`, target: `n${(i * 5 + 1) % 12}`, relation: 'calls', weight: (i % 4) + 0.5 });
  const file = path.join(root, 'graph-12.json');
  // Older documents call their edges "links".
  writeFileSync(file, JSON.stringify({ nodes, links }));
  return file;
}

function makeTreeProject(root) {
  const dir = makeProject(root, 'arvore');
  mkdirSync(path.join(dir, 'src', 'components'), { recursive: true });
  mkdirSync(path.join(dir, 'docs'), { recursive: true });
  writeFileSync(path.join(dir, 'src', 'main.ts'), 'export const ornitorrinco = 42;\n');
  writeFileSync(path.join(dir, 'src', 'util.ts'), 'export const u = 1;\n');
  writeFileSync(path.join(dir, 'src', 'components', 'Button.tsx'), 'export const Button = () => null;\n');
  writeFileSync(path.join(dir, 'docs', 'guia.md'), '# Guia\n');
  writeFileSync(path.join(dir, 'package.json'), '{}\n');
  return dir;
}

/** A toast now on screen (a loading toast is replaced in place, so the log sees it once). */
const toastOnScreen = (page, kind, text) =>
  until(`the ${kind} toast "${text}"`, () =>
    page.evaluate(([k, t]) => [...document.querySelectorAll(`[data-testid="toast"][data-kind="${k}"]`)].some((el) => el.textContent.includes(t)), [kind, text]),
  );

const treeNode = (page, p) => page.locator(`.react-flow__node[data-path="${p}"]`);
const treeLabels = (page) => page.locator('.react-flow__node').allTextContents();

async function run() {
  const env = prepareRun('tavrino-graph-', SHOTS_DIR);
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  // The fake graphify, found through HOME/.local/bin like a user's own install.
  const bin = path.join(env.home, '.local', 'bin');
  copyFileSync(path.join(FAKES, 'fake-graphify'), path.join(bin, 'graphify'));
  chmodSync(path.join(bin, 'graphify'), 0o755);
  const doc = graphDocument(env.root);
  const project = makeTreeProject(env.root);
  // A second project whose folder goes away before it is shown.
  const gone = path.join(env.root, 'projects', 'sumiu');
  mkdirSync(gone, { recursive: true });
  const { address } = await serveRun(env, { FAKE_GRAPHIFY_GRAPH: doc, FAKE_GRAPHIFY_LOG: path.join(env.root, 'graphify.log') });

  held.browser = await launchChromium(env.home);
  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await seedStorage(context, {
    ade_folder: project,
    ade_projects_list: JSON.stringify([{ id: 'p-tree', name: 'arvore', path: project }, { id: 'p-gone', name: 'sumiu', path: gone }]),
    ade_active_project_id: 'p-tree',
    ade_cockpit_show_preview: 'false',
  });
  const vendorLoads = [];
  const { page, errors, sent } = await loadShell(context, address, {
    // The failed read of a folder that is gone is logged on purpose.
    expected: (text) => text.startsWith('KnowledgeGraph read error:'),
    prepare: (p) =>
      p.on('request', (req) => {
        if (req.url().includes('vis-network')) vendorLoads.push(req.url());
      }),
  });
  await watchToasts(page);

  // ---- The file tree ---------------------------------------------------------------------
  await page.locator('[role="tab"][data-tab="graph"]').click();
  const view = page.getByTestId('graph-view');
  await page.getByTestId('graph-tree').waitFor({ timeout: STEP_MS });
  await until('the first level is drawn', async () => (await page.locator('.react-flow__node').count()) >= 6);
  const first = await treeLabels(page);
  const kinds = first.slice(1).map((l) => (l.startsWith('📁 ') ? 'd' : l.startsWith('📄 ') ? 'f' : '?')).join('');
  check(
    first[0] === '📦 arvore' && ['📁 docs', '📁 src', '📄 README.md', '📄 package.json'].every((l) => first.includes(l)) && /^d+f+$/.test(kinds) && !first.includes('📄 main.ts'),
    'without graphify-out/graph.json the view shows the folder as a tree, first level only, directories first',
    JSON.stringify(first),
  );
  const shown = first.length;
  const readDirs = sent.filter((f) => f.cmd === 'read_dir');
  check(
    sent.some((f) => f.cmd === 'get_graphify_graph' && f.args.folder === project) && readDirs.length === 1 && readDirs[0].args.root === project && readDirs[0].args.depth === 1,
    'loading asks for the graph document, then reads the first level (root = the folder, depth 1)',
  );
  check((await view.getByTestId('graph-tree-count').textContent()) === `${shown} nós`, `the toolbar counts the shown nodes: "${shown} nós"`);
  const rootBox = await treeNode(page, project).boundingBox();
  const srcBox = await treeNode(page, path.join(project, 'src')).boundingBox();
  check(srcBox.x > rootBox.x + rootBox.width, 'the tree runs left to right: src stands right of the root');
  await shot(page, 'tree-first-level');

  await treeNode(page, path.join(project, 'src')).click();
  await until('src expands', async () => (await page.locator('.react-flow__node').count()) === shown + 3);
  check((await treeNode(page, path.join(project, 'src')).textContent()) === '📂 src', 'a click on a directory expands it: "📂 src" and its three entries');
  await treeNode(page, path.join(project, 'src', 'components')).click();
  await until('components expands', async () => (await page.locator('.react-flow__node').count()) === shown + 4);
  check(true, 'a nested directory expands too');
  await shot(page, 'tree-expanded');

  // Filter highlighting.
  await view.getByPlaceholder('Filtrar arquivos...').fill('BUTTON');
  await until('the filter counts', async () => (await view.getByTestId('graph-filter-count').textContent()) === '1 nó');
  const button = path.join(project, 'src', 'components', 'Button.tsx');
  check((await treeNode(page, button).getAttribute('data-highlight')) === 'match', 'the filter (any case) marks Button.tsx and reads "1 nó"');
  const style = await treeNode(page, button).evaluate((el) => getComputedStyle(el).borderTopColor);
  check(style === 'rgb(0, 215, 232)', 'a match gets the #00D7E8 border', style);
  const faded = await treeNode(page, path.join(project, 'docs')).evaluate((el) => getComputedStyle(el).opacity);
  check(faded === '0.2', 'a node that does not match is drawn at opacity 0.2', faded);
  await shot(page, 'tree-filtered');
  await view.getByRole('button', { name: 'Limpar filtro' }).click();
  check((await view.getByPlaceholder('Filtrar arquivos...').inputValue()) === '', '"✕" clears the filter');

  // Collapsing.
  await treeNode(page, path.join(project, 'src')).click();
  await until('src collapses', async () => (await page.locator('.react-flow__node').count()) === shown);
  check((await treeNode(page, path.join(project, 'src')).textContent()) === '📁 src', 'a second click on an expanded directory collapses it');
  await treeNode(page, path.join(project, 'src')).click();
  await until('src expands again', async () => (await page.locator('.react-flow__node').count()) === shown + 3);

  // A file opens in the editor with its text.
  await treeNode(page, path.join(project, 'src', 'main.ts')).click();
  await page.locator('[role="tab"][data-tab="editor"][aria-selected="true"]').waitFor({ timeout: STEP_MS });
  await until('the editor shows main.ts', async () =>
    ((await page.locator('[data-testid="code-editor"] .view-lines').textContent().catch(() => '')) ?? '').replace(/\u00a0/g, ' ').includes('ornitorrinco = 42'),
  );
  check(true, 'a click on a file opens it in the editor, with its text');
  await shot(page, 'tree-file-in-editor');
  check(vendorLoads.length === 0, 'the tree never loads the network renderer');

  // ---- Running graphify ------------------------------------------------------------------
  await page.locator('[role="tab"][data-tab="graph"]').click();
  await page.getByTestId('graph-tree').waitFor({ timeout: STEP_MS });
  await view.getByTitle('Extrair / Atualizar AST com Graphify').click();
  await toastOnScreen(page, 'success', 'Grafo gerado: 12 nós e 30 arestas.');
  check(true, '"Graphify" runs the tool and shows its message "Grafo gerado: 12 nós e 30 arestas."');
  check((await page.evaluate(() => window.__toastLog)).some((t) => t.kind === 'loading' && t.text.includes('Executando Graphify AST extract & cluster...')), 'while it runs: "Executando Graphify AST extract & cluster..."');
  const network = view.getByTestId('graph-network');
  await network.waitFor({ timeout: STEP_MS });
  await until('the network is stabilised', async () => (await network.getAttribute('data-phase')) === 'stable', 30_000);
  check(vendorLoads.length === 1 && new URL(vendorLoads[0]).pathname === '/vendor/vis-network.min.js' && new URL(vendorLoads[0]).origin === new URL(address).origin, 'the renderer comes from our own origin: /vendor/vis-network.min.js', vendorLoads.join(' '));
  check((await page.locator('script[data-tavrino-vis-network]').count()) === 1, 'by one script element tagged data-tavrino-vis-network');

  // ---- The community network ------------------------------------------------------------
  const footer = view.getByTestId('graph-footer');
  check((await footer.textContent()) === '12 nodes · 30 edges · 3 communities', 'the footer reads "12 nodes · 30 edges · 3 communities"', await footer.textContent());
  const names = await view.getByTestId('graph-communities').locator('.gr-community-name').allTextContents();
  check(JSON.stringify(names) === JSON.stringify(['Núcleo', 'Interface', 'Community 13']), 'communities by size, named or "Community <id>"', JSON.stringify(names));
  check((await page.evaluate(() => window.__pwned)) === undefined, 'a label that looks like markup runs nothing');
  await shot(page, 'network');

  // A click on a node shows it in "Node Info".
  const info = view.getByTestId('graph-info');
  check((await info.textContent()).includes('Click a node to inspect it'), 'before a click: "Click a node to inspect it"');
  const clickNode = async (id) => {
    const at = await page.evaluate((n) => window.tavrinoGraph.pagePosition(n), id);
    await page.mouse.click(at.x, at.y);
  };
  await clickNode('n11');
  await until('Node Info shows n11', async () => (await info.textContent()).includes('símbolo_11'));
  check((await info.textContent()).includes('Community: 13') && (await info.textContent()).includes('Source: src/mod11.ts'), 'a click on a node shows its label, "Community: 13" and "Source: src/mod11.ts"');

  // The search lists at most 20 and centres on the chosen node.
  await view.getByPlaceholder('Search nodes...').fill('SÍMBOLO_1');
  const results = view.getByTestId('graph-results').locator('button');
  await until('the search lists símbolo_1, 10 and 11', async () => (await results.count()) === 3);
  await results.filter({ hasText: /^símbolo_1$/ }).click();
  await until('Node Info shows n1', async () => (await info.locator('.gr-info-label').textContent().catch(() => '')) === 'símbolo_1');
  check((await info.textContent()).includes('Community: Núcleo'), 'choosing a search result shows its info ("Community: Núcleo")');
  await shot(page, 'network-search');

  // Unticking a community hides its nodes.
  check((await page.evaluate(() => window.tavrinoGraph.shownNodes())) === 12, 'all 12 nodes shown');
  await view.getByTestId('graph-communities').locator('input[data-community="0"]').uncheck();
  await until('Núcleo is hidden', async () => (await page.evaluate(() => window.tavrinoGraph.shownNodes())) === 6);
  await page.getByPlaceholder('Search nodes...').fill('');
  await page.mouse.click(10, 10);
  // A click where a hidden node was drawn finds nothing there.
  await clickNode('n0');
  await until('the click lands on nothing', async () => (await info.textContent()).includes('Click a node to inspect it'));
  check(true, 'unticking "Núcleo" hides its six nodes: a click where one was drawn selects nothing');
  await shot(page, 'network-community-hidden');
  await view.getByTestId('graph-communities').locator('input[data-community="0"]').check();
  await until('Núcleo is back', async () => (await page.evaluate(() => window.tavrinoGraph.shownNodes())) === 12);
  // Two clicks on one spot in quick succession are a double click to the renderer.
  await page.waitForTimeout(700);
  await clickNode('n0');
  await until('n0 can be clicked again', async () => (await info.textContent()).includes('símbolo_0'));
  check(true, 'ticking it again shows them');

  // A double click opens the node's source file in the editor.
  writeFileSync(path.join(project, 'src', 'mod0.ts'), 'export const capivara = 0;\n');
  await page.waitForTimeout(700);
  const at = await page.evaluate(() => window.tavrinoGraph.pagePosition('n0'));
  await page.mouse.dblclick(at.x, at.y);
  await page.locator('[role="tab"][data-tab="editor"][aria-selected="true"]').waitFor({ timeout: STEP_MS });
  await until('the editor shows mod0.ts', async () =>
    ((await page.locator('[data-testid="code-editor"] .view-lines').textContent().catch(() => '')) ?? '').replace(/\u00a0/g, ' ').includes('capivara'),
  );
  check(true, 'a double click on a node opens its source file in the editor');

  // ---- Coming back: the document on disk is loaded, the tree is a click away -----------------
  await page.locator('[role="tab"][data-tab="graph"]').click();
  await until('the network again', async () => (await view.getByTestId('graph-network').getAttribute('data-phase').catch(() => null)) === 'stable', 30_000);
  check(true, 'with graphify-out/graph.json the view opens on the network');
  await view.getByRole('button', { name: 'Árvore' }).click();
  await page.getByTestId('graph-tree').waitFor({ timeout: STEP_MS });
  check(true, '"Árvore" switches to the tree');
  await view.getByRole('button', { name: 'Graphify AST' }).click();
  await view.getByTestId('graph-network').waitFor({ timeout: STEP_MS });
  check(true, '"Graphify AST" switches back to the network');
  await page.setViewportSize({ width: 800, height: 550 });
  await until('stable at the small size', async () => (await view.getByTestId('graph-network').getAttribute('data-phase')) === 'stable', 30_000);
  await shot(page, 'network-800x550');
  await view.getByRole('button', { name: 'Árvore' }).click();
  await page.getByTestId('graph-tree').waitFor({ timeout: STEP_MS });
  await page.waitForTimeout(300);
  await shot(page, 'tree-800x550');
  await page.setViewportSize({ width: 1400, height: 900 });

  // ---- A failing run -------------------------------------------------------------------------
  writeFileSync(path.join(bin, 'graphify'), '#!/bin/sh\nif [ "$1" = extract ]; then echo quebrou >&2; exit 1; fi\nexit 0\n');
  await view.getByTitle('Extrair / Atualizar AST com Graphify').click();
  await toastOnScreen(page, 'error', 'Erro ao gerar grafo Graphify: Erro ao executar graphify: quebrou');
  check(true, 'a failing run says "Erro ao gerar grafo Graphify: " and the tool\'s text');

  // ---- A folder that cannot be read ---------------------------------------------------------
  // A link to nowhere where the folder was: nothing can make it a folder again behind our
  // back (the cockpit makes its own files in the project).
  rmSync(gone, { recursive: true, force: true });
  symlinkSync(path.join(env.root, 'nowhere'), gone);
  await page.locator('[data-testid="project-row"][data-project-id="p-gone"]').click();
  const failure = view.getByTestId('graph-error');
  await failure.waitFor({ timeout: STEP_MS });
  check(
    (await failure.textContent()).includes('Falha ao Ler Diretório') &&
      (await failure.getByRole('button', { name: 'Tentar Novamente' }).count()) === 1 &&
      (await failure.getByRole('button', { name: 'Selecionar Outro Diretório' }).count()) === 1,
    'a folder that cannot be read: "Falha ao Ler Diretório", the error, "Tentar Novamente" and "Selecionar Outro Diretório"',
    await failure.textContent(),
  );
  await shot(page, 'read-error');
  rmSync(gone);
  mkdirSync(gone);
  writeFileSync(path.join(gone, 'voltou.txt'), 'de volta\n');
  await failure.getByRole('button', { name: 'Tentar Novamente' }).click();
  await page.getByTestId('graph-tree').waitFor({ timeout: STEP_MS });
  await until('the folder is read again', async () => (await treeLabels(page)).includes('📄 voltou.txt'));
  check(true, '"Tentar Novamente" loads again: the folder, back, shows its tree');

  // ---- Without a project ---------------------------------------------------------------------
  await page.getByTestId('new-tab').click();
  await view.getByTestId('graph-empty').waitFor({ timeout: STEP_MS });
  check((await view.getByTestId('graph-empty').textContent()).includes('Nenhum Projeto Selecionado'), 'without a folder: "Nenhum Projeto Selecionado" and "Selecionar Pasta..."');
  await shot(page, 'no-project');

  check(errors.length === 0, 'the page logged no errors (nothing refused by the content security policy)', errors.join(' | '));
}

await runScript(run, { name: 'graph e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
