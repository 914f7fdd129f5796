// End to end: the history view against a real `tavrino --serve` and a real Chromium. 130
// runs are recorded through the page's bridge with the same commands a squad run uses, and
// one run is made with real git (its squad branch, a commit on it, a bare "origin" and the
// GitHub CLI replaced by the fake). The script pages through the list, opens a breakdown,
// copies and saves a report (the page's own save chooser), publishes a pull request, loads
// a run into the cockpit and rolls the real run back. Run from ui/: `node e2e/history.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-history-shots)
import { copyFileSync, chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  FAKES,
  check,
  git,
  held,
  installFakeAgent,
  launchChromium,
  makeProject,
  mustCall,
  prepareRun,
  runScript,
  screenshots,
  serveRun,
  toastShown,
  until,
  watchToasts,
  loadShell,
  seedStorage,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-history-shots';
const WHOLE_RUN_MS = 180_000;
const STEP_MS = 20_000;
const SEEDED = 130;
const shot = screenshots(SHOTS_DIR);

const SQUADS = ['Web', 'Dados', 'Mobile'];
const ROLES = ['Arquiteto', 'Backend', 'QA'];
// Stored text is shown as text: a briefing holding markup must not become markup.
const HOSTILE = '<img src=x onerror="window.__pwned = 1"> <b>negrito</b>';

/** Records `count` runs, two agent runs each, through the page's bridge, oldest first. */
async function seedRuns(page, folder, count) {
  return page.evaluate(
    async ([n, dir, squads, roles, hostile]) => {
      const call = (cmd, args) => window.tavrinoBridge.invoke(cmd, args);
      let cost = 0;
      let tokens = 0;
      for (let i = 0; i < n; i++) {
        const id = `squad-run-seed${String(i).padStart(4, '0')}`;
        const squad = squads[i % squads.length];
        const briefing = i === 120 ? hostile : `Tarefa semeada número ${i}`;
        await call('create_squad_run', { id, briefing, squadName: squad, branchName: id, folder: dir });
        for (const [k, role] of [roles[i % roles.length], roles[(i + 1) % roles.length]].entries()) {
          await call('record_squad_agent_run', { id: `${id}-a${k}`, squadRunId: id, role, cost: 0.01 * (k + 1), tokens: 100 * (k + 1), status: k === 0 ? 'completed' : 'failed' });
        }
        const runCost = 0.03 + i / 1000;
        await call('update_squad_run_status', { id, status: i % 4 === 0 ? 'failed' : 'completed', totalCost: runCost, totalTokens: 300 + i });
        cost += runCost;
        tokens += 300 + i;
      }
      return { cost, tokens };
    },
    [count, folder, SQUADS, ROLES, HOSTILE],
  );
}

async function run() {
  const env = prepareRun('tavrino-history-', SHOTS_DIR);
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  // The GitHub CLI is the fake, found on the agents' search path (~/.local/bin).
  const ghArgs = path.join(env.root, 'gh-args.txt');
  const gh = path.join(env.home, '.local', 'bin', 'gh');
  copyFileSync(path.join(FAKES, 'fake-gh'), gh);
  chmodSync(gh, 0o755);
  const project = makeProject(env.root, 'historia');
  const origin = path.join(env.root, 'origin.git');
  mkdirSync(origin);
  git(origin, 'init', '-q', '--bare');
  git(project, 'remote', 'add', 'origin', origin);

  const { address } = await serveRun(env, { FAKE_GH_ARGS: ghArgs, FAKE_GH_STDOUT: 'https://github.com/velmor/historia/pull/7\n' });
  held.browser = await launchChromium(env.home);
  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(address).origin });
  await seedStorage(context, { ade_folder: project, ade_cockpit_show_preview: 'false' });
  const { page, errors, sent } = await loadShell(context, address);
  await watchToasts(page);

  // ---- Nothing recorded yet -------------------------------------------------------------
  await page.locator('[role="tab"][data-tab="history"]').click();
  const empty = page.getByTestId('history-empty');
  await empty.waitFor({ timeout: STEP_MS });
  check((await empty.textContent()) === 'Nenhuma execução de squad registrada ainda' + 'Execute squads para gerar ramificações isoladas e relatórios de progresso.', 'an empty history says so');
  check((await page.getByTestId('history-tiles').count()) === 0, 'no tiles without a recorded run');
  check((await page.getByTestId('history-count').textContent()) === '0 execuções registradas', '"0 execuções registradas"');
  check((await page.getByTestId('history-next').count()) === 0, 'no pager over an empty history');
  await shot(page, 'history-empty');
  await page.locator('[role="tab"][data-tab="cockpit"]').click();
  await page.getByTestId('history-view').waitFor({ state: 'detached', timeout: STEP_MS });

  // ---- Records: 130 seeded runs, then one real run on its own squad branch ---------------
  const seeded = await seedRuns(page, project, SEEDED);
  const realBare = 'hist0001';
  const realId = `squad-run-${realBare}`;
  const branch = await mustCall(page, 'init_squad_branch', { folder: project, runId: realBare });
  check(branch === realId, `init_squad_branch makes the branch ${realId}`, branch);
  // The branch is only created; the squad's merges are what leave the workspace on it.
  git(project, 'checkout', '-q', branch);
  writeFileSync(path.join(project, 'entrega.txt'), 'trabalho do squad\n');
  git(project, 'add', 'entrega.txt');
  git(project, 'commit', '-q', '-m', 'squad: entrega');
  await mustCall(page, 'create_squad_run', { id: realId, briefing: 'Entregar o arquivo de texto', squadName: 'Entrega', branchName: branch, folder: project });
  await mustCall(page, 'record_squad_agent_run', { id: `${realId}-a0`, squadRunId: realId, role: 'Redator | chefe', cost: 0.125, tokens: 4200, status: 'completed' });
  await mustCall(page, 'update_squad_run_status', { id: realId, status: 'completed', totalCost: 0.125, totalTokens: 4200 });
  const total = SEEDED + 1;

  // ---- Page 0: no arguments, the back end's 100 ----------------------------------------
  await page.locator('[role="tab"][data-tab="history"]').click();
  const view = page.getByTestId('history-view');
  await view.waitFor({ timeout: STEP_MS });
  const cards = view.getByTestId('history-run');
  await until('page 0 is listed', async () => (await cards.count()) === 100);
  check(true, 'page 0 shows 100 of the 131 runs');
  const firstList = sent.find((f) => f.cmd === 'list_squad_runs');
  check(firstList && Object.keys(firstList.args ?? {}).length === 0, 'page 0 is asked for with no arguments', JSON.stringify(firstList));
  check(sent.some((f) => f.cmd === 'get_squad_metrics_summary'), 'the metrics are asked for with the list');
  check((await view.getByTestId('history-page').textContent()) === 'Página 1', '"Página 1"');
  check(await view.getByTestId('history-prev').isDisabled(), '"Anterior" is disabled on the first page');
  check((await view.getByTestId('history-count').textContent()) === `${total} execuções registradas`, `"${total} execuções registradas"`);
  check((await view.getByTestId('tile-runs').textContent()) === String(total), 'the "Total Execuções" tile counts every run');
  const allCost = seeded.cost + 0.125;
  check((await view.getByTestId('tile-cost').textContent()) === `$${allCost.toFixed(4)}`, `"Custo Acumulado" is $${allCost.toFixed(4)}`, await view.getByTestId('tile-cost').textContent());
  const allTokens = new Intl.NumberFormat('pt-BR').format(seeded.tokens + 4200);
  check((await view.getByTestId('tile-tokens').textContent()) === allTokens, `"Tokens Totais" is ${allTokens}`);
  const usage = view.getByTestId('history-usage');
  check((await usage.getByRole('heading', { level: 3 }).textContent()) === 'Consumo por Squad & Papel', '"Consumo por Squad & Papel" is shown');
  check((await usage.getByTestId('usage-squad').count()) === 4 && (await usage.getByTestId('usage-role').count()) === 4, 'every squad (4) and the top 4 roles are listed');
  check((await usage.getByTestId('usage-squad').allTextContents()).some((t) => t.includes('Web (44x)')), 'a squad line reads its count as "(44x)"');

  const first = cards.first();
  check((await first.getAttribute('data-run')) === realId, 'the newest run comes first');
  check((await first.getByTestId('history-badge').textContent()) === 'Concluído', 'a completed run shows "Concluído"');
  check((await first.textContent()).includes('$0.1250') && (await first.textContent()).includes('4.200 tokens'), 'a card shows its cost and tokens');
  const badges = await view.getByTestId('history-badge').allTextContents();
  check(badges.includes('Falhou'), 'a failed run shows "Falhou"');
  const hostileCard = view.locator('[data-testid="history-run"][data-run="squad-run-seed0120"]');
  check((await hostileCard.textContent()).includes(HOSTILE), 'a briefing holding markup is shown as its text');
  check((await hostileCard.locator('img, b').count()) === 0, 'a briefing holding markup makes no elements');
  await shot(page, 'history-top');

  // ---- Later pages: limit 25, offset 25·k, until a short page -----------------------------
  for (let k = 1; k <= 5; k++) {
    await view.getByTestId('history-next').click();
    await until(`page ${k}`, async () => (await view.getByTestId('history-page').textContent()) === `Página ${k + 1}` && (await view.getAttribute('data-loading')) === 'false');
    const frame = sent.filter((f) => f.cmd === 'list_squad_runs').at(-1);
    check(frame.args.limit === 25 && frame.args.offset === 25 * k, `page ${k} asks for limit 25, offset ${25 * k}`, JSON.stringify(frame.args));
    const expected = Math.min(25, total - 25 * k);
    check((await cards.count()) === expected, `page ${k} shows ${expected} runs`);
  }
  check(await view.getByTestId('history-next').isDisabled(), '"Próxima" is disabled on a page of fewer than 25 runs');
  await shot(page, 'history-last-page');
  await view.getByTestId('history-prev').click();
  await until('back to page 4', async () => (await view.getByTestId('history-page').textContent()) === 'Página 5' && (await cards.count()) === 25);
  check(!(await view.getByTestId('history-next').isDisabled()), 'a page of exactly 25 runs keeps "Próxima" enabled');
  await view.getByTestId('history-refresh').click();
  await until('"Atualizar" reloads the page it shows', async () => sent.filter((f) => f.cmd === 'list_squad_runs').at(-1).args.offset === 100 && (await view.getAttribute('data-loading')) === 'false');
  for (let k = 4; k > 0; k--) {
    await view.getByTestId('history-prev').click();
    await until(`back on page ${k - 1}`, async () => (await view.getByTestId('history-page').textContent()) === `Página ${k}` && (await view.getAttribute('data-loading')) === 'false');
  }
  check((await cards.count()) === 100 && Object.keys(sent.filter((f) => f.cmd === 'list_squad_runs').at(-1).args).length === 0, 'back on page 0: asked with no arguments, 100 runs');

  // ---- The agents' breakdown, loaded once ------------------------------------------------
  const real = view.locator(`[data-testid="history-run"][data-run="${realId}"]`);
  await real.getByTestId('run-agents').click();
  const rows = real.getByTestId('breakdown-row');
  await rows.first().waitFor({ timeout: STEP_MS });
  check((await rows.count()) === 1 && (await rows.first().textContent()).includes('Redator | chefe'), 'the breakdown lists the run\'s agent');
  check((await real.getByTestId('run-agents').textContent()) === 'Ocultar Agentes', 'the button reads "Ocultar Agentes" while open');
  await real.getByTestId('run-agents').click();
  await real.getByTestId('run-agents').click();
  await rows.first().waitFor({ timeout: STEP_MS });
  check(sent.filter((f) => f.cmd === 'list_squad_agent_runs').length === 1, 'a breakdown opened again comes from the cache');
  await shot(page, 'history-breakdown');

  // ---- Exporting: the clipboard, then "Salvar .md" through the page's save chooser -------
  await real.getByTestId('run-export').click();
  await toastShown(page, 'success', 'Relatório copiado para a área de transferência!');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied.startsWith('# Squad Run Report: Entrega'), 'the copied text is the run\'s report', copied.slice(0, 80));

  await real.getByTestId('run-save').click();
  const chooser = page.getByTestId('folder-chooser');
  await chooser.waitFor({ timeout: STEP_MS });
  check((await chooser.getAttribute('data-mode')) === 'save', 'in a browser the page\'s own save chooser opens');
  const reportName = `squad-run-${realBare}-report.md`;
  check((await chooser.getByTestId('folder-chooser-name').inputValue()) === reportName, `the chooser offers ${reportName}`);
  await until('the chooser lists the project', async () => (await chooser.getByTestId('folder-chooser-list').getAttribute('data-folder')) === project);
  await shot(page, 'history-save-chooser');
  await chooser.getByTestId('folder-chooser-select').click();
  const reportFile = path.join(project, reportName);
  await toastShown(page, 'success', `Relatório salvo em ${reportFile}!`);
  check(existsSync(reportFile), `"Salvar .md" wrote ${reportFile}`);
  const saved = readFileSync(reportFile, 'utf8');
  check(saved === copied, 'the saved file holds the same report');
  check(saved.includes('| Redator \\| chefe | 4200 | $0.1250 | completed |'), 'the report lists the agent run');

  // ---- The pull request, prefilled from the record ---------------------------------------
  await real.getByTestId('run-pr').click();
  const pr = page.getByTestId('history-pr');
  await pr.waitFor({ timeout: STEP_MS });
  check((await pr.getByTestId('pr-branch').inputValue()) === realId, 'the dialog shows the run\'s branch');
  check((await pr.getByTestId('pr-title').inputValue()) === `[Entrega] Entrega da pipeline ${realId}`, 'the title is prefilled');
  const body = await pr.getByTestId('pr-body').inputValue();
  check(body.startsWith('## Resumo da Execução do Squad\n\n**Squad:** Entrega\n**Branch:** `squad-run-hist0001`\n**Custo:** $0.1250\n**Tokens:** 4.200'), 'the body is prefilled', body);
  await shot(page, 'history-pr');
  await pr.getByTestId('pr-title').fill('   ');
  await pr.getByTestId('pr-publish').click();
  await toastShown(page, 'error', 'Informe o título do PR');
  await pr.getByTestId('pr-title').fill('  Entrega do squad  ');
  await pr.getByTestId('pr-publish').click();
  await toastShown(page, 'success', 'Pull Request criado com sucesso! https://github.com/velmor/historia/pull/7');
  await until('the dialog closes', async () => (await pr.count()) === 0);
  const args = readFileSync(ghArgs, 'utf8').split('\n');
  check(args.slice(0, 6).join(' ') === `pr create --head ${realId} --title Entrega do squad`, 'gh was given the branch and the trimmed title', args.join(' | '));
  check(git(origin, 'branch', '--list', realId).trim() !== '', 'the branch was pushed to origin');

  // ---- Cleaning: only branches of completed runs go --------------------------------------
  git(project, 'branch', 'squad-run-seed0129');
  git(project, 'branch', 'squad-run-seed0128');
  await view.getByRole('button', { name: 'Limpar Branches Concluídas' }).click();
  await toastShown(page, 'success', '1 branch(es) concluída(s) limpa(s) com sucesso!');
  check(git(project, 'branch', '--list', 'squad-run-seed*').trim() === 'squad-run-seed0128', 'the completed run\'s branch is deleted, the failed run\'s kept');
  await view.getByRole('button', { name: 'Limpar Branches Concluídas' }).click();
  await toastShown(page, 'neutral', 'Nenhuma branch concluída pendente de limpeza.');

  // ---- Checkout of a branch that does not exist, rollback of the real one ---------------
  await view.locator('[data-testid="history-run"][data-run="squad-run-seed0100"]').getByTestId('run-checkout').click();
  await toastShown(page, 'error', 'Erro ao alternar para branch: Hash de commit inválido ou inexistente');

  check(git(project, 'branch', '--show-current').trim() === realId, 'the squad branch is checked out before the rollback');
  await real.getByTestId('run-rollback').click();
  const box = page.getByTestId('message-box');
  await box.waitFor({ timeout: STEP_MS });
  check((await box.textContent()).includes(`Deseja realmente reverter e excluir a branch ${realId}?`), 'the rollback asks first');
  const other = view.locator('[data-testid="history-run"][data-run="squad-run-seed0100"]');
  const locked = await Promise.all(['run-checkout', 'run-rollback', 'run-export', 'run-save', 'run-pr'].map((id) => other.getByTestId(id).isDisabled()));
  const free = await Promise.all(['run-agents', 'run-cockpit'].map((id) => other.getByTestId(id).isDisabled()));
  check(locked.every(Boolean) && !free.some(Boolean), 'while one run action waits, the others are disabled but the breakdown and the reload', JSON.stringify({ locked, free }));
  await box.getByTestId('message-box-accept').click();
  await toastShown(page, 'success', `Rollback da branch ${realId} concluído!`);
  await until('the run is marked reverted', async () => (await real.getByTestId('history-badge').first().textContent()) === 'Revertido');
  check(await real.getByTestId('run-rollback').isDisabled(), 'a rolled-back run cannot be rolled back again');
  check(git(project, 'branch', '--list', realId).trim() === '', 'the squad branch is gone');
  check(git(project, 'branch', '--show-current').trim() === 'main', 'the workspace is back on main');
  check(!existsSync(path.join(project, 'entrega.txt')), 'the squad\'s commit left the workspace with its branch');
  const stored = (await mustCall(page, 'list_squad_runs', {})).find((r) => r.id === realId);
  check(stored.status === 'rolled_back' && stored.total_cost === 0.125 && stored.total_tokens === 4200, 'the record is rolled_back with its own totals');
  await shot(page, 'history-rolled-back');

  // ---- Small window, then back into the cockpit ------------------------------------------
  await page.setViewportSize({ width: 800, height: 550 });
  await page.waitForTimeout(200);
  await shot(page, 'history-small');
  const seedRun = view.locator('[data-testid="history-run"][data-run="squad-run-seed0120"]');
  await seedRun.getByTestId('run-cockpit').click();
  await toastShown(page, 'success', `Squad "${SQUADS[120 % 3]}" carregado no Cockpit!`);
  await until('the cockpit is in front', async () => (await page.locator('[role="tab"][data-tab="cockpit"]').getAttribute('aria-selected')) === 'true');
  check((await page.getByLabel('Briefing').inputValue()) === HOSTILE, 'the run\'s briefing is in the cockpit');
  check((await page.evaluate(() => window.__pwned)) === undefined, 'no stored text ran as markup');
  await shot(page, 'history-cockpit-small');

  check(errors.length === 0, 'the page logged no errors', errors.join(' | '));
}

await runScript(run, { name: 'history e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
