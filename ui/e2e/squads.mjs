// End-to-end checks of squad runs: a real `tavrino --serve`, a real Chromium on the shell,
// a real git repository per scenario, and the agent CLI replaced by the fakes of
// tests/fakes (copied to a folder of this run). Every task is the task fake playing a
// scenario chosen by the role named in its prompt: it edits a file in its worktree and
// prints the stream-json an agent prints, with its cost and tokens. Run from ui/:
// `node e2e/squads.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-squad-shots)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { chromium } from 'playwright-core';
import {
  check,
  withTimeout,
  until,
  held,
  git,
  pageCall,
  mustCall,
  toastLog,
  processAlive,
  processesOf,
  commandsSent,
  runScript,
  screenshots,
  toastShown,
  toastCount,
  makeProject,
  launchChromium,
  installFakeAgent,
  prepareRun,
  serveRun,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-squad-shots';

const WHOLE_RUN_MS = 300_000;
const STEP_MS = 20_000;
// A whole squad run: worktrees, merges and, for a failing member, its four attempts.
const RUN_MS = 60_000;

// ---- Set-up ------------------------------------------------------------------------------

// A task whose prompt casts it as a role defined below (the squad's scope directive:
// `exclusivamente como "<role>".`) plays that role's scenario with that role's state; any
// other task plays the default ones.
function installRoleAgent(home, fakesDir, rolesDir) {
  installFakeAgent(
    home,
    fakesDir,
    `    for dir in "${rolesDir}"/*; do\n` +
      '        [ -f "$dir/role" ] || continue\n' +
      '        role=$(cat "$dir/role")\n' +
      '        case "$2" in\n' +
      '            *"exclusivamente como \\"$role\\"."*)\n' +
      '                FAKE_TASK_SCENARIO="$dir/scenario"; FAKE_TASK_STATE="$dir/state"\n' +
      '                export FAKE_TASK_SCENARIO FAKE_TASK_STATE\n' +
      '                break ;;\n' +
      '        esac\n' +
      '    done\n',
  );
}

// ---- Roles and what their fakes do ----------------------------------------------------------

const streamLine = (event) => `out ${JSON.stringify(event)}`;
const writeCall = (file) => streamLine({ type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Write', input: { file_path: file } }] } });
const bashCall = (description, command) =>
  streamLine({ type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Bash', input: { description, command } }] } });
const toolResult = (content) => streamLine({ type: 'user', message: { content: [{ type: 'tool_result', content }] } });
const resultLine = (cost, tokens) =>
  streamLine({
    type: 'result',
    subtype: 'success',
    total_cost_usd: cost,
    usage: { input_tokens: Math.ceil(tokens / 2), output_tokens: Math.floor(tokens / 2) },
  });

/**
 * A member that does its job: writes `file`, says so in stream-json and reports its usage.
 * `awaitFile`, when given, holds it after the edit until the test creates that file.
 */
function workingScenario({ file, text, cost, tokens, awaitFile }) {
  return [
    'attempt *',
    `write ${file} ${text}`,
    writeCall(file),
    toolResult(''),
    ...(awaitFile ? [`await ${awaitFile}`] : []),
    `out Arquivo ${file} pronto.`,
    resultLine(cost, tokens),
    'exit 0',
    '',
  ].join('\n');
}

/** A member whose every attempt breaks: the build it runs fails. */
function failingScenario() {
  return ['attempt *', bashCall('Compila o projeto', 'npm run build'), 'err Error: build failed (exit 2)', 'exit 1', ''].join('\n');
}

/** A member that starts a long command and never comes back. */
function hangingScenario(file) {
  return ['attempt *', `write ${file} rascunho`, writeCall(file), toolResult(''), bashCall('Sobe o servidor', 'npm run dev'), 'hang', ''].join('\n');
}

let roleCount = 0;

/** A role the fake recognises in a prompt, with its scenario and its own state folder. */
function defineRole(rolesDir, role, scenario) {
  roleCount += 1;
  const dir = path.join(rolesDir, `role-${roleCount}`);
  const state = path.join(dir, 'state');
  mkdirSync(state, { recursive: true });
  writeFileSync(path.join(dir, 'role'), role);
  writeFileSync(path.join(dir, 'scenario'), scenario);
  return {
    role,
    state,
    /** How many times the fake started for this role. */
    starts: () => (existsSync(path.join(state, 'count')) ? Number(readFileSync(path.join(state, 'count'), 'utf8').trim()) : 0),
    /** The arguments of the n-th start. */
    args: (n = 1) => readFileSync(path.join(state, `args-${n}`), 'utf8').split('\n<<END OF ARG>>\n').slice(0, -1),
  };
}

// ---- The page ------------------------------------------------------------------------------

const shot = screenshots(SHOTS_DIR);
/**
 * Keeps, in the page, every toast shown (they go away by themselves), every task pane in
 * the order they appeared with the state of the others at that moment, and how many times
 * the review dialog opened.
 */
async function watchPage(page) {
  await page.evaluate(() => {
    window.__toastLog = [];
    window.__paneLog = [];
    window.__reviews = 0;
    const seen = new WeakSet();
    const record = () => {
      for (const el of document.querySelectorAll('[data-testid="toast"]')) {
        if (seen.has(el)) continue;
        seen.add(el);
        window.__toastLog.push({ kind: el.getAttribute('data-kind'), text: el.textContent });
      }
      const panes = [...document.querySelectorAll('[data-testid^="task-pane-"]')];
      for (const el of panes) {
        if (seen.has(el)) continue;
        seen.add(el);
        window.__paneLog.push({
          role: el.querySelector('.ck-pane-name')?.textContent ?? '',
          others: panes
            .filter((p) => p !== el)
            .map((p) => `${p.querySelector('.ck-pane-name')?.textContent}:${p.querySelector('[data-testid="task-status"]')?.getAttribute('data-status')}`),
        });
      }
      const review = document.querySelector('[data-testid="diff-review"]');
      if (review && !seen.has(review)) {
        seen.add(review);
        window.__reviews += 1;
      }
    };
    new MutationObserver(record).observe(document.body, { childList: true, subtree: true, characterData: true });
    record();
  });
}

const paneLog = (page) => page.evaluate(() => window.__paneLog ?? []);

// ---- Processes -------------------------------------------------------------------------------

// ---- One scenario: a project, a fresh browser context with its stored preferences --------

function squadMember(role, prompt, phase, dependsOn) {
  return { role, prompt, ...(phase ? { phase } : {}), ...(dependsOn ? { dependsOn } : {}) };
}

async function openShell(env, folder, { squads, prefs = {} }) {
  const context = await held.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const stored = {
    ade_folder: folder,
    ade_squads: JSON.stringify(squads),
    ade_notifications_enabled: 'true',
    ade_cockpit_show_preview: 'false',
    ...prefs,
  };
  // Before the application reads them; the context is used for one load only.
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, stored);
  const page = await context.newPage();
  held.page = page;
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(msg.text());
  });
  const sent = commandsSent(page);
  await page.goto(env.address, { timeout: STEP_MS });
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: STEP_MS });
  await watchPage(page);
  const cockpit = page.locator(`[data-testid="cockpit"][data-folder="${folder}"]:not([hidden])`);
  await cockpit.waitFor({ timeout: STEP_MS });
  // The grid is loaded once the pilot's terminal runs.
  await until('the pilot is ready', async () =>
    (await cockpit.getByTestId('pilot-terminal').locator('.xterm-rows').textContent().catch(() => ''))?.includes('READY'),
  );
  const bar = cockpit.getByTestId('cockpit-topbar');
  return {
    context,
    page,
    errors,
    sent,
    cockpit,
    bar,
    deployButton: bar.getByTestId('deploy'),
    taskPane: (role) => cockpit.locator('[data-testid^="task-pane-"]').filter({ has: page.locator('.ck-pane-name', { hasText: role }) }),
    notifications: () => sent.filter((f) => f.cmd === 'send_native_notification').map((f) => `${f.args.title} | ${f.args.message}`),
  };
}

async function closeShell(shell, folder) {
  await pageCall(shell.page, 'kill_folder_processes', { folder });
  await shell.context.close();
  held.page = null;
}

async function deploy(shell, squad, briefing) {
  await shell.bar.getByTestId('squad-select').selectOption(squad);
  await shell.bar.getByPlaceholder('Briefing rápido para o squad...').fill(briefing);
  await shell.deployButton.click();
  await until('the run starts', async () => (await shell.deployButton.textContent()) !== 'Deploy');
}

async function runEnded(shell, ms = RUN_MS) {
  await until(
    'the run ends',
    async () => (await shell.deployButton.textContent()) === 'Deploy' && (await shell.page.getByText('Parar Squad').count()) === 0,
    ms,
  );
}

/** The one run recorded for `folder`, with its agent runs by role. */
async function recordedRun(page, folder) {
  const runs = (await mustCall(page, 'list_squad_runs', {})).filter((r) => r.folder === folder);
  check(runs.length === 1, 'one run is recorded for the project', JSON.stringify(runs));
  const agents = await mustCall(page, 'list_squad_agent_runs', { squadRunId: runs[0].id });
  return { run: runs[0], agents: Object.fromEntries(agents.map((a) => [a.role, a])) };
}

const near = (a, b) => Math.abs(a - b) < 1e-9;

// What the pilot's directive tells it to run to hand work to a squad:
// `node -e '<this>' "<squad>" "<briefing>"`.
const PILOT_DISPATCH_SCRIPT =
  'const fs=require("fs");fs.mkdirSync(".tavrino",{recursive:true});fs.writeFileSync(".tavrino/squad_dispatch.json",' +
  'JSON.stringify({squad:process.argv[1],briefing:process.argv[2],status:"pending",timestamp:Date.now()}))';

// ---- The scenarios -------------------------------------------------------------------------

async function threePhases(env) {
  console.log('---- a three-phase squad with a dependency runs to the end');
  const project = makeProject(env.root, 'relatorio');
  const release = path.join(env.root, 'release-construtor');
  const analista = defineRole(env.rolesDir, 'Analista', workingScenario({ file: 'notes/analista.md', text: 'requisitos', cost: 0.25, tokens: 1100 }));
  const construtor = defineRole(
    env.rolesDir,
    'Construtor',
    workingScenario({ file: 'src/relatorio.js', text: 'export const total = 42;', cost: 0.5, tokens: 2200, awaitFile: release }),
  );
  const revisor = defineRole(env.rolesDir, 'Revisor', workingScenario({ file: 'notes/revisao.md', text: 'aprovado', cost: 0.75, tokens: 3300 }));
  const squad = 'Trio em Fases';
  // Construtor is put in phase 1 but waits for Analista; Revisor waits for Construtor.
  const members = [
    squadMember('Analista', 'Levante os requisitos.', 1),
    squadMember('Construtor', 'Implemente o relatório.', 1, ['Analista']),
    squadMember('Revisor', 'Revise a entrega.', 2, ['Construtor']),
  ];
  // Work of the user's own, not committed: put aside during the run, given back after it.
  writeFileSync(path.join(project, 'README.md'), '# relatorio\nanotação local\n');
  writeFileSync(path.join(project, 'rascunho.txt'), 'ideias\n');

  const shell = await openShell(env, project, { squads: { [squad]: members } });
  const { page, cockpit, deployButton } = shell;
  const briefing = 'Monte o relatório de vendas';
  await deploy(shell, squad, briefing);

  // Phase 2 of 3, held by its fake: the run is visibly going.
  await until('the second phase is running', async () => construtor.starts() === 1 && (await shell.taskPane('Construtor').count()) === 1);
  await until('the progress shows phase 2', async () => (await deployButton.textContent()) === 'Fase 2 de 3 · [Construtor]');
  check(true, 'the Deploy button shows "Fase 2 de 3 · [Construtor]" while the second phase runs');
  check(
    (await page.getByRole('button', { name: '■ Parar Squad' }).count()) === 1 && (await cockpit.getByRole('button', { name: 'Parar Squad', exact: true }).count()) === 1,
    '"Parar Squad" shows in the header and in the cockpit while the squad runs',
  );
  await shell.taskPane('Analista').locator('[data-testid="task-status"][data-status="done"]').waitFor({ timeout: STEP_MS });
  check(
    (await shell.taskPane('Construtor').locator('[data-testid="task-status"]').getAttribute('data-status')) === 'working' &&
      (await shell.taskPane('Revisor').count()) === 0 &&
      revisor.starts() === 0,
    'phase 1 is done, phase 2 works, phase 3 has not started',
  );
  const stashes = git(project, 'stash', 'list');
  check(
    /tavrino-auto-stash-[0-9a-z]{8}$/m.test(stashes) && !existsSync(path.join(project, 'rascunho.txt')),
    "the user's uncommitted work is stashed while the squad runs",
    stashes,
  );
  const prompt = construtor.args(1)[1] ?? '';
  check(
    prompt.startsWith('Implemente o relatório.\n\n[DIRETRIZ DE ESCOPO DO AGENTE]\nVocê está atuando exclusivamente como "Construtor".\n') &&
      prompt.includes(
        '[Resultado Etapa Anterior:\n--- Analista ---\nPapel: Analista\nArquivos e ações principais:\n- Write notes/analista.md\n- ✔ Concluído\n- ✔ Finalizado com sucesso.\nConstrua sobre esta entrega.]',
      ) &&
      prompt.includes(`[Objetivo Geral do Projeto:\n${briefing}]`),
    "phase 2's prompt carries its role, phase 1's summary from its log, and the briefing",
    prompt,
  );
  await shell.taskPane('Construtor').locator('.ck-card[data-type="write"]').waitFor({ timeout: STEP_MS });
  await shot(page, 'squad-running');

  writeFileSync(release, '');
  await runEnded(shell);
  check(true, 'the run ends by itself once the held member goes on');

  const appeared = await paneLog(page);
  check(
    JSON.stringify(appeared.map((p) => p.role)) === JSON.stringify(['Analista', 'Construtor', 'Revisor']) &&
      JSON.stringify(appeared[1].others) === JSON.stringify(['Analista:done']) &&
      JSON.stringify(appeared[2].others) === JSON.stringify(['Analista:done', 'Construtor:done']),
    'three task panes appeared in phase order, each after the previous phase was done',
    JSON.stringify(appeared),
  );
  for (const role of ['Analista', 'Construtor', 'Revisor']) {
    await shell.taskPane(role).locator('[data-testid="task-status"][data-status="done"]').waitFor({ timeout: STEP_MS });
  }
  check(true, 'all three task panes show their task as done');

  const { run, agents } = await recordedRun(page, project);
  const branch = run.branch_name;
  check(
    run.status === 'completed' && run.squad_name === squad && run.briefing === briefing && /^squad-run-[0-9a-z]{8}$/.test(branch) && run.id === branch,
    'the history records the run as completed on its own branch',
    JSON.stringify(run),
  );
  check(near(run.total_cost, 1.5) && run.total_tokens === 6600, 'the run records its total cost and tokens', JSON.stringify(run));
  check(
    near(agents.Analista?.cost, 0.25) &&
      agents.Analista.tokens === 1100 &&
      near(agents.Construtor?.cost, 0.5) &&
      agents.Construtor.tokens === 2200 &&
      near(agents.Revisor?.cost, 0.75) &&
      agents.Revisor.tokens === 3300 &&
      Object.values(agents).every((a) => a.status === 'completed' && a.squad_run_id === run.id) &&
      Object.keys(agents).length === 3,
    'each member is recorded completed with its cost and tokens',
    JSON.stringify(agents),
  );

  // Three merges without fast-forward, each bringing one member's commit.
  const merges = git(project, 'log', '--merges', '--format=%P%x09%s', `main..${branch}`).trim().split('\n');
  const mergedSubjects = merges.map((line) => line.split('\t')[1]);
  check(
    JSON.stringify(mergedSubjects) ===
      JSON.stringify(['Revisor', 'Construtor', 'Analista'].map((role) => `merge agent: ${role} into ${branch}`)) &&
      merges.every((line) => line.split('\t')[0].split(' ').length === 2),
    'the squad branch holds three --no-ff merges, one per member, in phase order',
    merges.join(' | '),
  );
  const agentCommits = git(project, 'log', '--no-merges', '--format=%s', `main..${branch}`).trim().split('\n');
  check(
    agentCommits.length === 3 && ['Revisor', 'Construtor', 'Analista'].every((role, i) => agentCommits[i].startsWith(`agent: ${role} (`)),
    "each merge brings that member's own commit",
    agentCommits.join(' | '),
  );
  check(
    git(project, 'show', `${branch}:src/relatorio.js`) === 'export const total = 42;\n' &&
      git(project, 'show', `${branch}:notes/analista.md`) === 'requisitos\n' &&
      git(project, 'show', `${branch}:notes/revisao.md`) === 'aprovado\n',
    "the members' edits are on the squad branch",
  );
  check(
    git(project, 'stash', 'list') === '' &&
      readFileSync(path.join(project, 'README.md'), 'utf8') === '# relatorio\nanotação local\n' &&
      readFileSync(path.join(project, 'rascunho.txt'), 'utf8') === 'ideias\n',
    "the user's uncommitted work is restored after the run",
  );
  await until('the completion notification', async () =>
    shell.notifications().includes(`Tavrino: Squad Concluído! | Pipeline ${squad} finalizado com sucesso.`),
  );
  check(true, 'the completion notification "Tavrino: Squad Concluído!" is raised');
  check((await toastLog(page)).every((t) => t.kind !== 'error'), 'no error toast during a good run', JSON.stringify(await toastLog(page)));
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

async function failingMember(env) {
  console.log('---- a member that fails every attempt stops the run after its level');
  const project = makeProject(env.root, 'falhas');
  const quebrado = defineRole(env.rolesDir, 'Quebrado', failingScenario());
  const parceiro = defineRole(env.rolesDir, 'Parceiro', workingScenario({ file: 'notes/parceiro.md', text: 'feito', cost: 0.1, tokens: 500 }));
  const sucessor = defineRole(env.rolesDir, 'Sucessor', workingScenario({ file: 'notes/sucessor.md', text: 'feito', cost: 0.1, tokens: 500 }));
  const squad = 'Falha Contida';
  const members = [
    squadMember('Quebrado', 'Compile o projeto.', 1),
    squadMember('Parceiro', 'Escreva a documentação.', 1),
    squadMember('Sucessor', 'Publique.', 2),
  ];
  const shell = await openShell(env, project, { squads: { [squad]: members } });
  const { page } = shell;
  await deploy(shell, squad, 'Compile e publique');
  await runEnded(shell);

  await toastShown(page, 'error', 'Agente "Quebrado" falhou: Erro de execução');
  check(true, 'the failure toast names the member and the reason: "Agente "Quebrado" falhou: Erro de execução"');
  check(quebrado.starts() === 4, 'the failing member was tried four times by the task runner', String(quebrado.starts()));
  check(
    parceiro.starts() === 1 && (await shell.taskPane('Parceiro').locator('[data-testid="task-status"]').getAttribute('data-status')) === 'done',
    'the other member of the same level runs to its end',
  );
  check(
    sucessor.starts() === 0 && (await shell.taskPane('Sucessor').count()) === 0,
    'the next level never starts',
  );
  check(
    (await shell.taskPane('Quebrado').locator('[data-testid="task-status"]').getAttribute('data-status')) === 'failed',
    "the failing member's pane shows it failed",
  );
  const { run, agents } = await recordedRun(page, project);
  check(
    run.status === 'failed' && agents.Quebrado?.status === 'failed' && agents.Parceiro?.status === 'completed' && !agents.Sucessor,
    'the run is recorded failed, with the failed and the completed member',
    JSON.stringify({ run, agents }),
  );
  const merged = git(project, 'log', '--merges', '--format=%s', `main..${run.branch_name}`).trim();
  check(merged === `merge agent: Parceiro into ${run.branch_name}`, "only the good member's work is merged", merged);
  await until('the failure notification', async () =>
    shell.notifications().includes(`Tavrino: Squad Falhou | Pipeline ${squad} encerrou com pendências.`),
  );
  check(true, 'the failure notification "Tavrino: Squad Falhou" is raised');
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

async function reviewGate(env) {
  console.log('---- the review gate: "Aprovar Tudo (Autônomo)" at the first review');
  const project = makeProject(env.root, 'revisao');
  // The first phase rewrites a file that is there already, so its diff has two sides.
  mkdirSync(path.join(project, 'notes'), { recursive: true });
  writeFileSync(path.join(project, 'notes', 'texto.md'), 'rascunho antigo\n');
  git(project, 'add', '-A');
  git(project, 'commit', '-q', '-m', 'rascunho');
  defineRole(env.rolesDir, 'Redator', workingScenario({ file: 'notes/texto.md', text: 'primeira versão do texto', cost: 0.1, tokens: 400 }));
  const editor = defineRole(env.rolesDir, 'Editor', workingScenario({ file: 'notes/edicao.md', text: 'texto revisto', cost: 0.1, tokens: 400 }));
  const publicador = defineRole(env.rolesDir, 'Publicador', workingScenario({ file: 'notes/publicado.md', text: 'no ar', cost: 0.1, tokens: 400 }));
  const squad = 'Revisão em Fases';
  const members = [squadMember('Redator', 'Escreva.', 1), squadMember('Editor', 'Edite.', 2), squadMember('Publicador', 'Publique.', 3)];
  const shell = await openShell(env, project, { squads: { [squad]: members }, prefs: { ade_interactive_qg: 'true' } });
  const { page } = shell;
  await deploy(shell, squad, 'Publique o texto');

  const dialog = page.getByTestId('diff-review');
  await dialog.waitFor({ timeout: RUN_MS });
  check((await dialog.getByTestId('diff-review-title').textContent()) === 'Fase 1 (Redator)', 'the first review is titled "Fase 1 (Redator)"');
  const diff = await dialog.getByTestId('diff-unified').textContent();
  check(diff.includes('notes/texto.md') && diff.includes('+primeira versão do texto'), "the review shows the phase's diff", diff);
  check(
    editor.starts() === 0 && (await shell.deployButton.textContent()) === 'Fase 1 de 3 · [Redator]',
    'the run waits for the reviewer before phase 2',
  );
  await until('the review notification', async () =>
    shell.notifications().includes('Tavrino: Quality Gate Aguardando | Revisão de diff pendente para Fase 1 (Redator).'),
  );
  check(true, 'the reviewer is notified: "Revisão de diff pendente para Fase 1 (Redator)."');
  await shot(page, 'squad-review');

  // Side by side: the editor's diff mode, the text before on the left and after on the right.
  await dialog.getByRole('button', { name: 'Lado a Lado' }).click();
  const sides = dialog.getByTestId('monaco-diff');
  const sideText = (side) => sides.locator(`.editor.${side} .view-lines`).textContent().then((t) => t.replace(/\u00a0/g, ' '), () => '');
  await until('the diff editor shows both sides', async () => (await sideText('original')).includes('rascunho antigo') && (await sideText('modified')).includes('primeira versão do texto'));
  check((await sides.getAttribute('data-language')) === 'markdown', 'the side-by-side view is the diff editor, before and after, in the file’s language');
  await shot(page, 'squad-review-diff-editor');
  await dialog.getByRole('button', { name: 'Tabela Simples' }).click();
  await dialog.getByTestId('diff-table').waitFor({ timeout: STEP_MS });
  check((await dialog.getByTestId('monaco-diff').count()) === 0, '"Tabela Simples" switches to the simple table');

  await dialog.getByRole('button', { name: 'Aprovar Tudo (Autônomo)' }).click();
  await toastShown(page, 'success', 'Modo autônomo ativado: todas as próximas etapas serão concluídas sem novas aprovações.');
  await runEnded(shell);
  check(
    (await page.evaluate(() => window.__reviews)) === 1 && editor.starts() === 1 && publicador.starts() === 1,
    'phases 2 and 3 ran without another review',
  );
  check(
    (await page.evaluate(() => localStorage.getItem('ade_interactive_qg'))) === 'false',
    'approving everything turns the interactive quality gate off, and stores it',
  );
  check(
    shell.notifications().filter((n) => n.startsWith('Tavrino: Quality Gate Aguardando')).length === 1,
    'only the first phase asked for a review',
  );
  const { run } = await recordedRun(page, project);
  check(run.status === 'completed', 'the run is recorded completed', JSON.stringify(run));
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

async function costLimit(env) {
  console.log('---- the cost limit exceeded before phase 2');
  const project = makeProject(env.root, 'orcamento');
  const elsewhere = makeProject(env.root, 'avulso');
  defineRole(env.rolesDir, 'Orçador', workingScenario({ file: 'notes/orcamento.md', text: 'estimativa', cost: 0.25, tokens: 800 }));
  const gastadorA = defineRole(env.rolesDir, 'Gastador A', workingScenario({ file: 'notes/a.md', text: 'a', cost: 0.1, tokens: 100 }));
  const gastadorB = defineRole(env.rolesDir, 'Gastador B', workingScenario({ file: 'notes/b.md', text: 'b', cost: 0.1, tokens: 100 }));
  const squad = 'Orçamento Curto';
  const members = [squadMember('Orçador', 'Estime.', 1), squadMember('Gastador A', 'Gaste.', 2), squadMember('Gastador B', 'Gaste também.', 2)];
  // The gate holds the run between the phases, so that the limit is crossed with nothing of
  // the squad running (crossing it stops every running agent).
  const shell = await openShell(env, project, {
    squads: { [squad]: members },
    prefs: { ade_interactive_qg: 'true', ade_cost_limit: '1', ade_cost_limit_enabled: 'true' },
  });
  const { page } = shell;
  await deploy(shell, squad, 'Gaste pouco');
  const dialog = page.getByTestId('diff-review');
  await dialog.waitFor({ timeout: RUN_MS });
  // Meanwhile a task outside the squad costs $3 (the default scenario), over the $1 limit.
  const outside = await pageCall(page, 'spawn_task', { folder: elsewhere, prompt: 'Tarefa avulsa', effort: 'high', model: '' });
  check(outside.ok, 'a task outside the squad starts', JSON.stringify(outside));
  await toastShown(page, 'error', 'Custo excedido! Agentes interrompidos.');
  check(true, 'its cost crosses the limit: the shell stops the agents');
  await dialog.getByRole('button', { name: 'Aprovar & Continuar' }).click();
  await runEnded(shell);

  await until('two limit toasts', async () => (await toastCount(page, 'Limite de custo atingido ($1). Abortando.')) === 2);
  check(
    gastadorA.starts() === 0 && gastadorB.starts() === 0 && (await shell.taskPane('Gastador').count()) === 0,
    'every member of phase 2 fails at once with "Limite de custo atingido ($1). Abortando.", none started',
  );
  const { run, agents } = await recordedRun(page, project);
  check(
    run.status === 'failed' && agents['Orçador']?.status === 'completed' && Object.keys(agents).length === 1,
    'the run is recorded failed; only the phase-1 member has a record',
    JSON.stringify({ run, agents }),
  );
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

async function abortRun(env) {
  console.log('---- abort during a phase');
  const project = makeProject(env.root, 'interrompido');
  const vigia = defineRole(env.rolesDir, 'Vigia', hangingScenario('notes/vigia.md'));
  const sentinela = defineRole(env.rolesDir, 'Sentinela', hangingScenario('notes/sentinela.md'));
  const final = defineRole(env.rolesDir, 'Final', workingScenario({ file: 'notes/final.md', text: 'fim', cost: 0.1, tokens: 100 }));
  const squad = 'Vigília';
  const members = [squadMember('Vigia', 'Observe.', 1), squadMember('Sentinela', 'Guarde.', 1), squadMember('Final', 'Encerre.', 2)];
  const shell = await openShell(env, project, { squads: { [squad]: members } });
  const { page, sent } = shell;
  await deploy(shell, squad, 'Vigie o servidor');
  await until('both members hang', () => existsSync(path.join(vigia.state, 'hang-pid')) && existsSync(path.join(sentinela.state, 'hang-pid')));
  const hung = [vigia, sentinela].map((r) => Number(readFileSync(path.join(r.state, 'hang-pid'), 'utf8').trim()));
  check(hung.every(processAlive) && processesOf(project).length >= 4, 'the members run, each with a long command', processesOf(project).join(' | '));

  // A request of the pilot arrives while the squad runs: it waits in the file.
  const dispatchFile = path.join(project, '.tavrino', 'squad_dispatch.json');
  const request = { squad, briefing: 'Outra rodada', status: 'pending', timestamp: Date.now() };
  mkdirSync(path.dirname(dispatchFile), { recursive: true });
  writeFileSync(dispatchFile, JSON.stringify(request));
  const readsOf = () => sent.filter((f) => f.cmd === 'read_file' && f.args.path.endsWith('/.tavrino/squad_dispatch.json')).length;
  const readsBefore = readsOf();
  // Two readings started after the request: the first one has been decided.
  await until('the cockpit reads the request twice', async () => readsOf() >= readsBefore + 2);
  check(JSON.parse(readFileSync(dispatchFile, 'utf8')).status === 'pending', 'a request during a run stays pending');
  await shot(page, 'squad-before-abort');

  await page.getByRole('button', { name: '■ Parar Squad' }).click();
  await toastShown(page, 'error', 'Squad interrompido com sucesso.');
  await until('no process is left in the project', async () => processesOf(project).length === 0);
  check(hung.every((pid) => !processAlive(pid)), 'abort kills every process of the phase, their children too (none left in /proc)');
  await runEnded(shell);
  check(
    readFileSync(dispatchFile, 'utf8') === JSON.stringify({ ...request, status: 'cancelled' }, null, 2),
    'the pending request is marked "cancelled", indented by 2 spaces',
    readFileSync(dispatchFile, 'utf8'),
  );
  await toastShown(page, 'error', 'Agente "Vigia" falhou: Cancelado');
  await toastShown(page, 'error', 'Agente "Sentinela" falhou: Cancelado');
  check(true, 'both members fail as cancelled');
  for (const role of ['Vigia', 'Sentinela']) {
    await shell.taskPane(role).locator('[data-testid="task-status"][data-status="failed"]').waitFor({ timeout: STEP_MS });
  }
  check(final.starts() === 0 && (await shell.taskPane('Final').count()) === 0, 'the next phase never starts');
  const { run, agents } = await recordedRun(page, project);
  check(
    run.status === 'failed' && agents.Vigia?.status === 'failed' && agents.Sentinela?.status === 'failed',
    'the run and its members are recorded failed',
    JSON.stringify({ run, agents }),
  );
  await until('the failure notification', async () =>
    shell.notifications().includes(`Tavrino: Squad Falhou | Pipeline ${squad} encerrou com pendências.`),
  );
  const readsAfter = readsOf();
  await until('the cockpit reads the file again', async () => readsOf() >= readsAfter + 2);
  check(
    JSON.parse(readFileSync(dispatchFile, 'utf8')).status === 'cancelled' && (await shell.deployButton.textContent()) === 'Deploy',
    'the cancelled request does not start a run',
  );
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

async function pilotRequest(env) {
  console.log('---- the pilot asks for a squad');
  const project = makeProject(env.root, 'pedido');
  const coletor = defineRole(env.rolesDir, 'Coletor', workingScenario({ file: 'dados/coleta.csv', text: 'a,b', cost: 0.2, tokens: 700 }));
  const relator = defineRole(env.rolesDir, 'Relator', workingScenario({ file: 'dados/relato.md', text: 'ok', cost: 0.3, tokens: 900 }));
  const squad = 'Dupla do Piloto';
  const members = [squadMember('Coletor', 'Colete.', 1), squadMember('Relator', 'Relate.', 2)];
  const shell = await openShell(env, project, { squads: { [squad]: members } });
  const { page, bar } = shell;

  // The pilot hands the work over with the command its directive gives it, run in the
  // project folder.
  const dispatchFile = path.join(project, '.tavrino', 'squad_dispatch.json');
  const briefing = 'Colete e relate as vendas';
  execFileSync('node', ['-e', PILOT_DISPATCH_SCRIPT, squad, briefing], { cwd: project });
  const request = JSON.parse(readFileSync(dispatchFile, 'utf8'));
  // The cockpit polls the file and may already have taken the request in the moment
  // between the write and this read.
  check(
    ['pending', 'dispatched'].includes(request.status) && request.squad === squad && request.briefing === briefing,
    'the pilot wrote a request',
    JSON.stringify(request),
  );
  await toastShown(page, 'success', `🪖 PILOTO delegou tarefa para o squad "${squad}"!`);
  await until('the run starts by itself', async () => coletor.starts() === 1 && (await shell.taskPane('Coletor').count()) === 1);
  check(
    JSON.parse(readFileSync(dispatchFile, 'utf8')).status === 'dispatched' &&
      (await bar.getByTestId('squad-select').inputValue()) === squad &&
      (await bar.getByPlaceholder('Briefing rápido para o squad...').inputValue()) === request.briefing,
    'the request is marked dispatched and its squad and briefing are selected',
  );
  await runEnded(shell);
  check(relator.starts() === 1 && coletor.args(1)[1].includes(`[Objetivo Geral do Projeto:\n${request.briefing}]`), "both phases ran on the request's briefing");
  const { run, agents } = await recordedRun(page, project);
  check(
    run.status === 'completed' && run.squad_name === squad && run.briefing === request.briefing && Object.keys(agents).length === 2,
    "the pilot's run is recorded completed under its squad and briefing",
    JSON.stringify({ run, agents }),
  );
  check(JSON.parse(readFileSync(dispatchFile, 'utf8')).status === 'dispatched', 'the request is not taken twice');
  check(shell.errors.length === 0, 'the page logged no errors', shell.errors.join(' | '));
  await closeShell(shell, project);
}

// ---- The run -----------------------------------------------------------------------------------

async function run() {
  const prepared = prepareRun('tavrino-squads-', SHOTS_DIR);
  const { root, home, scenario } = prepared;
  const fakesDir = path.join(root, 'fakes');
  const rolesDir = path.join(root, 'roles');
  mkdirSync(rolesDir, { recursive: true });
  installRoleAgent(home, fakesDir, rolesDir);
  // Tasks of no squad role: an edit that costs $3.
  writeFileSync(scenario, workingScenario({ file: 'avulso.md', text: 'avulso', cost: 3, tokens: 5000 }));

  const { tavrino, address } = await serveRun(prepared);

  held.browser = await launchChromium(home, ['--disable-webgl']);

  const env = { root, rolesDir, address };
  await threePhases(env);
  await failingMember(env);
  await reviewGate(env);
  await costLimit(env);
  await abortRun(env);
  await pilotRequest(env);

  tavrino.child.kill('SIGTERM');
  const { code } = await withTimeout(tavrino.exited, STEP_MS, 'waiting for tavrino to exit');
  check(code === 0, 'tavrino exits cleanly', tavrino.out.stderr.trim());
}

await runScript(run, { name: 'squads e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
