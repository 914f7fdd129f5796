// End-to-end checks that every view fits the window at its minimum size (800x550) and at a
// common desktop size (1400x900): a real `tavrino --serve`, a real Chromium, a real project,
// and a squad run played by the task fake of tests/fakes, so that the cockpit holds nine
// panes (the pilot, task panes in both of their states, extra panes) beside the preview.
// In every state and at both sizes:
//   - the page is no wider than the window;
//   - every visible button, select, input and text area has its centre inside the window
//     (after scrolling the lists it sits in, as a user would) and a click there reaches it,
//     not a neighbour drawn over it;
//   - every text cut with an ellipsis carries its whole value as its tooltip.
// Run from ui/: `node e2e/fit.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/fit-shots)
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  check,
  withTimeout,
  until,
  held,
  pageCall,
  runScript,
  screenshots,
  shellReady,
  makeProject,
  launchChromium,
  installFakeAgent,
  prepareRun,
  serveRun,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/fit-shots';

const WHOLE_RUN_MS = 300_000;
const STEP_MS = 20_000;
const RUN_MS = 60_000;

const SIZES = [
  { width: 800, height: 550 },
  { width: 1400, height: 900 },
];

// ---- What is measured in the page -------------------------------------------------------------

/**
 * Runs in the page: the faults of the layout as it is now, each a line of text. Lists the
 * user can scroll are scrolled to bring each control into their view first; a control
 * that a box without scrolling cuts off stays cut off.
 */
function layoutFaults() {
  const MIN_PANE = { width: 200, height: 160 };
  const faults = [];
  const describe = (el) => {
    const name =
      el.getAttribute('aria-label') ||
      el.getAttribute('title') ||
      el.getAttribute('data-testid') ||
      el.getAttribute('placeholder') ||
      (el.textContent || '').trim().slice(0, 40) ||
      el.className;
    return `<${el.tagName.toLowerCase()}> "${name}"`;
  };
  const doc = document.documentElement;
  if (doc.scrollWidth > window.innerWidth) faults.push(`the page is ${doc.scrollWidth} px wide in a ${window.innerWidth} px window`);
  if (document.body.scrollWidth > window.innerWidth) faults.push(`the body is ${document.body.scrollWidth} px wide in a ${window.innerWidth} px window`);

  const scrollable = (el, axis) => {
    const style = getComputedStyle(el);
    const overflow = axis === 'y' ? style.overflowY : style.overflowX;
    if (overflow !== 'auto' && overflow !== 'scroll') return false;
    return axis === 'y' ? el.scrollHeight > el.clientHeight : el.scrollWidth > el.clientWidth;
  };
  // What a user does to reach a control in a long list: scroll the list (only boxes that
  // offer a scroll bar; hidden overflow is not something a user can scroll).
  const bringIntoView = (el) => {
    for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
      const r = el.getBoundingClientRect();
      const b = box.getBoundingClientRect();
      if (scrollable(box, 'y')) {
        if (r.top < b.top) box.scrollTop -= b.top - r.top;
        else if (r.bottom > b.top + box.clientHeight) box.scrollTop += Math.min(r.bottom - (b.top + box.clientHeight), r.top - b.top);
      }
      if (scrollable(box, 'x')) {
        if (r.left < b.left) box.scrollLeft -= b.left - r.left;
        else if (r.right > b.left + box.clientWidth) box.scrollLeft += Math.min(r.right - (b.left + box.clientWidth), r.left - b.left);
      }
    }
  };

  // Behind an open modal dialog nothing is meant to be reached: the dialog on top is checked.
  const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((el) => el.checkVisibility());
  const scope = modals.length > 0 ? modals[modals.length - 1] : document;
  // ... and a modal dialog covers the whole window, not just the part it was opened from.
  if (scope !== document) {
    for (const el of document.querySelectorAll('button, select, input, textarea')) {
      if (scope.contains(el) || !el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (hit && (hit === el || el.contains(hit))) faults.push(`${describe(el)} can be clicked behind the open dialog ${describe(scope)}`);
    }
  }
  const controls = [...scope.querySelectorAll('button, select, input, textarea')].filter(
    (el) =>
      // The terminal's own input catcher is invisible by design.
      !el.classList.contains('xterm-helper-textarea') &&
      el.type !== 'hidden' &&
      // A disabled control that lets the pointer through (the graph's zoom buttons at their
      // limit) is not one a user can be kept from clicking.
      !(el.disabled && getComputedStyle(el).pointerEvents === 'none') &&
      el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) &&
      el.getBoundingClientRect().width > 0,
  );
  for (const el of controls) {
    bringIntoView(el);
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) {
      faults.push(`${describe(el)} has its centre (${Math.round(x)}, ${Math.round(y)}) outside the window`);
      continue;
    }
    const hit = document.elementFromPoint(x, y);
    if (!hit || (hit !== el && !el.contains(hit))) {
      const over = hit ? `${hit.tagName.toLowerCase()}.${String(hit.className).split(' ').join('.')}` : 'nothing';
      faults.push(`${describe(el)} at (${Math.round(x)}, ${Math.round(y)}) is under ${over}${hit ? ` (${describe(hit.closest('button, [title], section, aside') ?? hit)})` : ''}`);
    }
  }

  // A grid with more panes than room reflows instead of squeezing them: each pane keeps
  // room for its header and a few lines of its terminal.
  for (const pane of document.querySelectorAll('.ck-pane')) {
    if (!pane.checkVisibility()) continue;
    const r = pane.getBoundingClientRect();
    if (r.width < MIN_PANE.width || r.height < MIN_PANE.height) {
      faults.push(`the pane ${describe(pane)} is ${Math.round(r.width)}x${Math.round(r.height)} px, under ${MIN_PANE.width}x${MIN_PANE.height}`);
    }
  }

  // The rows of the shell, the cockpit and the dialogs: what they hold stays inside them
  // (unless they cut it off on purpose) and side by side, never drawn over each other.
  const rows = document.querySelectorAll(
    '.app-header, .brand, .header-items, .tab-bar, .sidebar-top, .sidebar-bottom, .ck-topbar, .ck-topbar-left, .ck-topbar-right, ' +
      '.ck-pane-header, .ck-pane-controls, .ck-preview-header, .ck-preview-form, .overlay-head, .overlay-actions',
  );
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  for (const row of rows) {
    if (!row.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
    const box = row.getBoundingClientRect();
    const clips = getComputedStyle(row).overflowX !== 'visible';
    const items = [...row.children]
      .filter((c) => c.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && getComputedStyle(c).position !== 'absolute')
      .map((c) => ({ el: c, r: c.getBoundingClientRect() }))
      .filter(({ r }) => r.width > 0 && r.height > 0);
    for (const [i, a] of items.entries()) {
      if (!clips && (a.r.left < box.left - 1 || a.r.right > box.right + 1 || a.r.top < box.top - 1 || a.r.bottom > box.bottom + 1)) {
        faults.push(`${describe(a.el)} sticks out of its row ${describe(row)}`);
      }
      for (const b of items.slice(i + 1)) {
        if (overlap(a.r, b.r)) faults.push(`${describe(a.el)} and ${describe(b.el)} are drawn over each other in ${describe(row)}`);
      }
    }
  }

  for (const el of document.querySelectorAll('body *')) {
    if (getComputedStyle(el).textOverflow !== 'ellipsis') continue;
    if (!el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
    if (el.scrollWidth <= el.clientWidth) continue;
    const text = (el.textContent || '').trim();
    if (text === '') continue;
    // The tooltip a user sees is the nearest title, its own or its holder's.
    const tip = el.closest('[title]')?.getAttribute('title') ?? null;
    if (tip === null || !tip.includes(text)) faults.push(`"${text}" is cut (${el.clientWidth} of ${el.scrollWidth} px) and its tooltip is ${tip === null ? 'missing' : `"${tip}"`}`);
  }
  return faults;
}

// ---- The page ------------------------------------------------------------------------------

const shot = screenshots(SHOTS_DIR);
const failures = [];

/** No passing notice lies over the controls (they go by themselves). */
async function noToasts(page) {
  await until('the notices go away', async () => (await page.locator('[data-testid="toast"]').count()) === 0, 15_000);
}

/**
 * Checks the page as it is at both sizes and keeps a picture of each; `prepare` runs after
 * each resize (to open what a resize closed, for example). Collects the faults, so that one
 * run names every broken view.
 */
async function fits(page, what, prepare = async () => {}) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await prepare();
    // Until the layout holds still for a few frames (at most two seconds): the grid settles
    // and every terminal refits, which takes longer the more terminals there are.
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const layout = () =>
            JSON.stringify([...document.querySelectorAll('section, button, .xterm-screen')].map((el) => {
              const r = el.getBoundingClientRect();
              return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
            }));
          let last = layout();
          let still = 0;
          let frames = 0;
          const tick = () => {
            const now = layout();
            still = now === last ? still + 1 : 0;
            last = now;
            if (still >= 3 || ++frames > 120) resolve();
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }),
    );
    await noToasts(page);
    const faults = await page.evaluate(layoutFaults);
    const name = `${what} at ${size.width}x${size.height}`;
    await shot(page, `${what.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}-${size.width}x${size.height}`);
    if (faults.length === 0) {
      check(true, `${name}: nothing sticks out, nothing lies under another element, cut texts carry tooltips`);
    } else {
      console.log(`FAIL ${name}:\n       ${faults.join('\n       ')}`);
      failures.push(`${name}: ${faults.length} faults`);
    }
  }
}

/** Opens a project folder through the sidebar and the browser-mode folder chooser. */
async function chooseFolder(page, dir) {
  await page.getByTitle('Selecionar Pasta / Abrir Projeto').click();
  const chooser = page.getByTestId('folder-chooser');
  await chooser.waitFor({ timeout: STEP_MS });
  await chooser.getByTestId('folder-chooser-path').fill(dir);
  await chooser.getByTestId('folder-chooser-select').click();
  await chooser.waitFor({ state: 'detached', timeout: STEP_MS });
}

// ---- The squad and what its members do --------------------------------------------------------

const line = (event) => `out ${JSON.stringify(event)}`;
const toolUse = (name, input) => line({ type: 'assistant', message: { content: [{ type: 'tool_use', name, input }] } });
const toolResult = (content) => line({ type: 'user', message: { content: [{ type: 'tool_result', content }] } });
const result = line({ type: 'result', subtype: 'success', total_cost_usd: 0.125, usage: { input_tokens: 1200, output_tokens: 3400 } });

/**
 * The first three starts (phase 1) edit a file and finish; the next three (phase 2) edit a
 * file and wait for `release`, so that their panes show a working task.
 */
function memberScenario(release) {
  const sections = [];
  for (let n = 1; n <= 6; n++) {
    sections.push(
      `attempt ${n}`,
      `write notes/membro-${n}.md entrega do membro ${n}`,
      toolUse('Write', { file_path: `notes/membro-${n}.md` }),
      toolResult(''),
      toolUse('Bash', { description: 'Roda a bateria completa de testes de integração', command: 'npm run test:integration -- --reporter=verbose' }),
      toolResult('128 passed'),
      ...(n > 3 ? [`await ${release}`] : []),
      `out Entrega ${n} pronta.`,
      result,
      'exit 0',
    );
  }
  return `${sections.join('\n')}\n`;
}

const SQUAD = 'Esquadrão de Entrega Contínua';
const MEMBERS = [
  { role: 'Analista de Requisitos', prompt: 'Levante os requisitos.', phase: 1 },
  { role: 'Arquiteto de Soluções', prompt: 'Desenhe a solução.', phase: 1 },
  { role: 'Designer de Interface', prompt: 'Desenhe as telas.', phase: 1 },
  { role: 'Desenvolvedor Backend', prompt: 'Implemente o servidor.', phase: 2 },
  { role: 'Desenvolvedor Frontend', prompt: 'Implemente as telas.', phase: 2 },
  { role: 'Revisor de Segurança', prompt: 'Revise a segurança.', phase: 2 },
];

// ---- The run -----------------------------------------------------------------------------------

async function run() {
  const prepared = prepareRun('tavrino-fit-', SHOTS_DIR);
  const { root, home, scenario } = prepared;
  const release = path.join(root, 'release');
  installFakeAgent(home, path.join(root, 'fakes'));
  writeFileSync(scenario, memberScenario(release));
  // A long name, as real folders have: the sidebar and the tabs cut it.
  const project = makeProject(root, 'plataforma-de-pagamentos-recorrentes-do-cliente');

  const { tavrino, address } = await serveRun(prepared);

  held.browser = await launchChromium(home, ['--disable-webgl']);
  const context = await held.browser.newContext({ viewport: SIZES[1] });
  // Before the application reads them; the page is loaded once.
  await context.addInitScript(
    (entries) => {
      // The page only: the preview's frame has storage of its own, or none.
      if (window !== window.top) return;
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    },
    {
      ade_squads: JSON.stringify({ [SQUAD]: MEMBERS }),
      ade_interactive_qg: 'true',
      ade_cockpit_show_preview: 'true',
    },
  );
  const page = await context.newPage();
  held.page = page;
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));

  await page.goto(address, { timeout: STEP_MS });
  await shellReady(page);
  await fits(page, 'shell without a project');

  await chooseFolder(page, project);
  const cockpit = page.locator('[data-testid="cockpit"]:not([hidden])');
  await until('the cockpit of the project', async () => (await cockpit.getAttribute('data-folder')) === project);
  await until('the pilot is ready', async () =>
    (await cockpit.getByTestId('pilot-terminal').locator('.xterm-rows').textContent().catch(() => ''))?.includes('READY'),
  );
  await cockpit.getByTestId('cockpit-preview').waitFor({ timeout: STEP_MS });
  await fits(page, 'cockpit with the pilot and the preview');

  // ---- The squad dialogs ---------------------------------------------------------------------
  await page.getByTitle('Personalizar Squads').click();
  const builder = page.getByTestId('squad-builder');
  await builder.waitFor({ timeout: STEP_MS });
  await fits(page, 'squad builder');
  // A squad of five: the member list scrolls inside the dialog.
  for (let i = 0; i < 4; i++) await builder.getByRole('button', { name: 'Adicionar Membro' }).click();
  await fits(page, 'squad builder with five members');
  await builder.getByRole('button', { name: 'Fechar' }).click();
  await builder.waitFor({ state: 'detached', timeout: STEP_MS });

  await cockpit.getByRole('button', { name: '?' }).click();
  const guide = page.getByRole('dialog', { name: 'Guia de Squads & Papéis dos Agentes' });
  await guide.waitFor({ timeout: STEP_MS });
  await fits(page, 'squad guide');
  await guide.getByRole('button', { name: 'Fechar' }).first().click();
  await guide.waitFor({ state: 'detached', timeout: STEP_MS });

  // ---- Nine panes: two extra panes and six members ----------------------------------------
  const bar = cockpit.getByTestId('cockpit-topbar');
  for (const panes of [2, 3]) {
    await bar.getByTestId('add-pane').click();
    await until(`${panes} panes`, async () => (await cockpit.locator('.ck-pane').count()) === panes);
    await fits(page, `cockpit with ${panes} panes`);
  }
  await bar.getByTestId('squad-select').selectOption(SQUAD);
  await bar.getByPlaceholder('Briefing rápido para o squad...').fill('Entregue a cobrança recorrente com cartão e boleto');
  await bar.getByTestId('deploy').click();

  const review = page.getByTestId('diff-review');
  await review.waitFor({ timeout: RUN_MS });
  await fits(page, 'quality gate review');
  await review.getByTitle('Visão lado a lado').click();
  await fits(page, 'quality gate review side by side');
  await review.getByRole('button', { name: 'Aprovar & Continuar' }).click();

  const tasks = cockpit.locator('[data-testid^="task-pane-"]');
  await until('six task panes, three of them working', async () =>
    (await tasks.count()) === 6 && (await cockpit.locator('[data-testid="task-status"][data-status="working"]').count()) === 3,
  RUN_MS);
  check(
    (await cockpit.getByTestId('pane-count').textContent()) === '9 panes ativos (9/9)',
    'the cockpit holds nine panes: the pilot, six task panes (three done, three working) and two extra panes',
  );
  await until('the Deploy button shows the phase', async () => (await bar.getByTestId('deploy').textContent()).startsWith('Fase 2 de 2'));
  await fits(page, 'cockpit with nine panes');

  // Closing a finished member's pane asks first, over the whole window.
  await cockpit.getByTitle('Fechar Janela do Agente').first().click();
  const confirm = page.getByRole('dialog', { name: 'Fechar Agente' });
  await confirm.waitFor({ timeout: STEP_MS });
  await fits(page, 'closing a task pane');
  await confirm.getByRole('button', { name: 'Cancelar' }).click();
  await confirm.waitFor({ state: 'detached', timeout: STEP_MS });

  await cockpit.getByTitle('Filtrar atividades do agente').first().click();
  await cockpit.getByTitle('Modo Terminal (xterm)').first().click();
  await fits(page, 'cockpit with nine panes as terminals');
  await cockpit.getByTitle('Modo Amigável (Atividades)').first().click();
  await cockpit.getByTitle('Ocultar Preview').click();
  await fits(page, 'cockpit with nine panes without the preview');
  await cockpit.getByTestId('cockpit-sidebar-toggle').click();
  await fits(page, 'cockpit with nine panes without the sidebar');
  await cockpit.getByTestId('cockpit-sidebar-toggle').click();
  await cockpit.locator('[data-testid^="task-pane-"]').first().getByTitle('Maximizar').click();
  await fits(page, 'cockpit with a maximised task pane');
  await cockpit.getByTitle('Restaurar').click();
  await bar.getByTestId('preview-toggle').click();

  // ---- The other views -----------------------------------------------------------------------
  for (const tab of ['graph', 'history', 'editor', 'preview', 'office', 'maestro']) {
    await page.locator(`[role="tab"][data-tab="${tab}"]`).click();
    // The views loaded on demand are checked once they are there.
    await until(`the ${tab} view is loaded`, async () => (await page.locator('.view-loading').count()) === 0);
    await fits(page, `${tab} view`);
  }
  await page.getByTestId('open-config').click();
  await fits(page, 'config view');
  await page.locator('[role="tab"][data-tab="cockpit"]').click();

  // The held members finish; the second review lets the run end.
  writeFileSync(release, '');
  await review.waitFor({ timeout: RUN_MS });
  await review.getByRole('button', { name: 'Aprovar & Continuar' }).click();
  await until('the run ends', async () => (await bar.getByTestId('deploy').textContent()) === 'Deploy', RUN_MS);
  await fits(page, 'cockpit after the run');

  check(failures.length === 0, 'every view fits both window sizes', failures.join('; '));
  check(pageErrors.length === 0, 'the page raised no errors', pageErrors.join(' | '));
  await pageCall(page, 'kill_folder_processes', { folder: project });
  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino exits cleanly', tavrino.out.stderr.trim());
}

await runScript(run, { name: 'fit e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
