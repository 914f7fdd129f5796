// End to end: the Maestro view against a real `tavrino --serve`, real Chromium, a real git
// repository, and the agent CLI replaced by the Maestro fake, which streams answers piece by
// piece. Run from ui/: `node e2e/maestro.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-maestro-shots)
import { copyFileSync, chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  FAKES,
  check,
  git,
  held,
  installFakeAgent,
  launchChromium,
  makeProject,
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

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-maestro-shots';
const WHOLE_RUN_MS = 240_000;
const STEP_MS = 20_000;
const shot = screenshots(SHOTS_DIR);

const REWIND_PROMPT = 'Hash do Commit para Replay desta task (Ex: abc1234):';
const DIRTY_CONFIRM =
  'Atenção: Existem alterações não commitadas no workspace que podem ser perdidas ou entrar em conflito. Deseja continuar com o Time Travel?';
const ARENA_PROMPT = 'Analise a resposta anterior criticamente e aponte falhas. Seja direto e como um advogado do diabo.';

/** The answers the fake gives, by what the prompt asks. */
function writeAnswers(dir) {
  const stream = path.join(dir, 'stream');
  mkdirSync(stream, { recursive: true });
  const pieces = [
    '# Fluxo de pedidos\n\nO pedido entra pela **API** ',
    'e vai para a fila.\n\n| etapa | serviço |\n|---|---|\n| 1 | api |\n| 2 | fila |\n\n',
    '- [x] validado\n- [ ] ~~enviado~~\n\nFim da resposta.\n',
  ];
  pieces.forEach((p, i) => writeFileSync(path.join(stream, `${i}.md`), p));
  writeFileSync(path.join(dir, 'mermaid.md'), 'Eis o diagrama:\n\n```mermaid\ngraph TD\n  A[Início] --> B[Fim]\n```\n\nDepois do diagrama.\n');
  writeFileSync(
    path.join(dir, 'xss.md'),
    'Texto antes.\n\n<script>window.__pwned = "script"</script>\n\n' +
      '<img src="x" onerror="window.__pwned = \'onerror\'">\n\n' +
      '<b onmouseover="window.__pwned = \'hover\'" id="perigo">negrito seguro</b> e ' +
      '<a href="javascript:window.__pwned=\'link\'">link ruim</a>\n\nTexto depois.\n',
  );
  writeFileSync(path.join(dir, 'katex.md'), 'A integral:\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\nE inline $a^2 + b^2$.\n');
  writeFileSync(path.join(dir, 'arena.md'), 'Resposta do Maestro para a arena.\n');
  writeFileSync(path.join(dir, 'critic.md'), 'Crítica: faltou medir.\n');
}

/** Shell text for the fake `claude -p`: numbers each call, keeps its arguments, picks the answer. */
function maestroRouting(answers, state, fakesDir) {
  return (
    `    n=$(cat "${state}/count" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "${state}/count"\n` +
    `    export FAKE_MAESTRO_ARGS="${state}/args-$n"\n` +
    '    case "$2" in\n' +
    `      *"Analise a resposta anterior"*) export FAKE_MAESTRO_OUTPUT="${answers}/critic.md" ;;\n` +
    `      *diagrama*) export FAKE_MAESTRO_OUTPUT="${answers}/mermaid.md" ;;\n` +
    `      *seguro*) export FAKE_MAESTRO_OUTPUT="${answers}/xss.md" ;;\n` +
    `      *integral*) export FAKE_MAESTRO_OUTPUT="${answers}/katex.md" ;;\n` +
    `      *arena*) export FAKE_MAESTRO_OUTPUT="${answers}/arena.md" ;;\n` +
    `      *) export FAKE_MAESTRO_PIECES="${answers}/stream" FAKE_MAESTRO_PAUSE=1.5 ;;\n` +
    '    esac\n' +
    `    exec "${fakesDir}/fake-claude-maestro" "$@"\n`
  );
}

/** The arguments of the fake's `n`th call, one per line as it kept them. */
function callArgs(state, n) {
  const file = path.join(state, `args-${n}`);
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n') : null;
}
const callCount = (state) => readdirSync(state).filter((f) => f.startsWith('args-')).length;

async function openMaestro(page) {
  await page.keyboard.press('Control+m');
  await page.getByTestId('maestro-view').waitFor({ timeout: STEP_MS });
}

const storedMessages = (page) =>
  page.evaluate(() => window.tavrinoBridge.invoke('get_chat_messages', {}));

async function ask(page, text) {
  const input = page.getByTestId('maestro-input');
  await input.fill(text);
  await input.press('Enter');
}

/** Waits until the conversation holds `count` messages and nothing is streaming. */
async function settled(page, count) {
  await until(`${count} messages shown`, async () => (await page.getByTestId('maestro-message').count()) === count);
  await page.getByTestId('maestro-streaming').waitFor({ state: 'detached', timeout: STEP_MS });
}

async function run() {
  const env = prepareRun('tavrino-maestro-', SHOTS_DIR, 'maestro-state');
  const fakesDir = path.join(env.root, 'fakes');
  const answers = path.join(env.root, 'answers');
  writeAnswers(answers);
  installFakeAgent(env.home, fakesDir, maestroRouting(answers, env.state, fakesDir));
  copyFileSync(path.join(FAKES, 'fake-claude-maestro'), path.join(fakesDir, 'fake-claude-maestro'));
  chmodSync(path.join(fakesDir, 'fake-claude-maestro'), 0o755);

  const project = makeProject(env.root, 'maestro-proj');
  const first = git(project, 'rev-parse', '--short', 'HEAD').trim();
  mkdirSync(path.join(project, 'docs'));
  writeFileSync(path.join(project, 'docs', 'pedidos.md'), 'Explica como funciona o fluxo de pedidos da loja.\n');
  git(project, 'add', '-A');
  git(project, 'commit', '-q', '-m', 'second');
  const second = git(project, 'rev-parse', 'HEAD').trim();

  const { address } = await serveRun(env);
  const origin = new URL(address).origin;
  held.browser = await launchChromium(env.home);
  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => {
    // Every content-security-policy refusal is kept, to be read at the end.
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await seedStorage(context, { ade_folder: project, ade_cockpit_show_preview: 'false' });
  const foreign = [];
  const { page, errors, sent } = await loadShell(context, address, {
    prepare: (p) =>
      p.on('request', (req) => {
        const url = req.url();
        if (!url.startsWith(origin) && !url.startsWith('data:') && !url.startsWith('blob:')) foreign.push(url);
      }),
  });
  await watchToasts(page);
  // The workspace's search index, as opening the project builds it.
  await page.evaluate((folder) => window.tavrinoBridge.invoke('index_workspace', { folder }), project);

  // A file pinned from the quick search, as a user pins one.
  const pinned = path.join(project, 'docs', 'pedidos.md');
  await page.keyboard.press('Control+p');
  const quick = page.getByPlaceholder('Buscar no workspace (Ctrl+P)...');
  await quick.fill('pedidos');
  await quick.press('Enter');
  await page.getByText('docs/pedidos.md', { exact: true }).click({ timeout: STEP_MS });

  // ---- Opening: on demand, empty conversation ---------------------------------------------
  await openMaestro(page);
  await until('the conversation is read', () => sent.some((f) => f.cmd === 'get_chat_messages'));
  check((await page.getByTestId('maestro-message').count()) === 0, 'a new conversation shows no messages');
  check((await page.getByTestId('maestro-input').getAttribute('placeholder')) === 'Fale com o Maestro...', 'the input reads "Fale com o Maestro..."');
  await page.getByTestId('maestro-input').blur();
  await page.keyboard.press('Control+Shift+K');
  check(await page.getByTestId('maestro-input').evaluate((el) => el === document.activeElement), 'Ctrl+Shift+K focuses the input');
  await shot(page, 'maestro-empty');

  // ---- Files: dropped and pasted paths are quoted when they hold white space, chosen ones not --
  const input = page.getByTestId('maestro-input');
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'meu arquivo.txt'));
    dt.setData('text/uri-list', 'file:///tmp/pasta/meu%20arquivo.txt');
    window.__drop = dt;
    window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await page.getByTestId('maestro-drop-overlay').waitFor({ timeout: STEP_MS });
  check((await page.getByTestId('maestro-drop-overlay').textContent()) === 'Solte o arquivo aqui', 'dragging files over the window shows "Solte o arquivo aqui"');
  await shot(page, 'maestro-drop-overlay');
  await page.evaluate(() =>
    document.querySelector('.mo-list').dispatchEvent(new DragEvent('drop', { dataTransfer: window.__drop, bubbles: true, cancelable: true })),
  );
  await page.getByTestId('maestro-drop-overlay').waitFor({ state: 'detached', timeout: STEP_MS });
  check((await input.inputValue()) === '"/tmp/pasta/meu arquivo.txt"', 'a dropped path with a space is appended in double quotes', await input.inputValue());
  await input.evaluate((el) => {
    const dt = new DataTransfer();
    dt.items.add(new File(['y'], 'nota.md'));
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  check((await input.inputValue()) === '"/tmp/pasta/meu arquivo.txt" nota.md', 'a pasted file is appended after a space', await input.inputValue());
  await input.fill('');
  const spaced = path.join(project, 'meu anexo.md');
  writeFileSync(spaced, 'anexo\n');
  await page.getByTitle('Anexar arquivos').click();
  const chooser = page.getByTestId('folder-chooser');
  await chooser.waitFor({ timeout: STEP_MS });
  await chooser.locator(`[data-testid="folder-chooser-entry"][title="${spaced}"]`).click();
  await chooser.getByTestId('folder-chooser-select').click();
  await chooser.waitFor({ state: 'detached', timeout: STEP_MS });
  check((await input.inputValue()) === spaced, 'a chosen path with a space is appended as it is', await input.inputValue());
  await input.fill('');
  rmSync(spaced);

  // ---- A question streams its answer ---------------------------------------------------------
  await ask(page, 'como funciona o fluxo de pedidos hoje?');
  const streaming = page.getByTestId('maestro-streaming');
  await streaming.waitFor({ timeout: STEP_MS });
  await until('"Pensando..." before the first piece', async () => (await streaming.textContent()).includes('Pensando...'), 5_000);
  check((await page.getByTestId('maestro-message').count()) === 1, 'the question is stored and shown before the answer');
  await until('the first piece is shown while the answer streams', async () => {
    const t = (await streaming.textContent().catch(() => '')) ?? '';
    return t.includes('O pedido entra pela') && !t.includes('Fim da resposta');
  }, 10_000);
  check((await streaming.locator('h1').textContent()) === 'Fluxo de pedidos', 'the streamed piece is rendered as Markdown while it streams');
  await shot(page, 'maestro-streaming');
  await settled(page, 2);
  const answer = page.getByTestId('maestro-message').nth(1);
  check((await answer.getAttribute('data-role')) === 'maestro', 'the answer is stored as the Maestro\'s');
  check((await answer.locator('table td').count()) === 4, 'the answer\'s table is a table');
  check((await answer.locator('input[type="checkbox"]').count()) === 2, 'the task list has its boxes');
  check((await answer.locator('del').textContent()) === 'enviado', 'strikethrough is struck through');
  const summary = page.getByTestId('maestro-context').locator('summary');
  check((await summary.textContent()) === 'RAG Context: 1 file', 'the context block reads "RAG Context: 1 file"', await summary.textContent().catch(() => 'none'));
  const args1 = callArgs(env.state, 1);
  check(args1 !== null && args1[0] === '-p', 'the question reached the CLI in print mode');
  const chats = () => sent.filter((f) => f.cmd === 'chat_maestro');
  const prompt1 = chats()[0]?.args.prompt ?? '';
  check(
    prompt1.startsWith('como funciona o fluxo de pedidos hoje?\nContexto injetado:\n--- ') && prompt1.includes('docs/pedidos.md ---\n'),
    'the prompt carries "Contexto injetado:" and the search result\'s heading',
    prompt1,
  );
  check(prompt1.endsWith(`\n[ARQUIVOS FIXADOS NO CONTEXTO]:\n${pinned}`), 'the pinned files close the prompt', prompt1);
  const chat = chats()[0];
  check(args1.join('\n').includes(prompt1), 'the CLI got the prompt as the page composed it');
  check(chat?.args.folder === project && chat?.args.model === 'default' && chat?.args.effort === 'high', 'chat_maestro gets the folder, the default model and the effort', JSON.stringify(chat?.args));
  const speech = await page.evaluate(() => typeof window.speechSynthesis !== 'undefined');
  check((await answer.locator('button[title="Ouvir"]').count()) === (speech ? 1 : 0), `the speaker button "Ouvir" is offered exactly where speech exists (${speech ? 'here it does' : 'here it does not'})`);
  check((await page.getByTestId('maestro-message').nth(0).locator('button[title="Ouvir"]').count()) === 0, 'a question has no speaker button');

  // ---- The conversation survives a reload -------------------------------------------------------
  await page.reload({ timeout: STEP_MS });
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: STEP_MS });
  await watchToasts(page);
  await openMaestro(page);
  await until('the stored conversation is shown again', async () => (await page.getByTestId('maestro-message').count()) === 2);
  check((await page.getByTestId('maestro-message').nth(0).textContent()).includes('como funciona o fluxo de pedidos hoje?'), 'the question is back after the reload');
  check((await page.getByTestId('maestro-context').count()) === 0, 'the injected context is not kept over a reload');

  // ---- A diagram, untrusted HTML, math -------------------------------------------------------------
  await ask(page, 'zzqx diagrama por favor');
  await settled(page, 4);
  const diagram = page.getByTestId('maestro-message').nth(3);
  await diagram.locator('[data-testid="mermaid-diagram"] svg').waitFor({ timeout: STEP_MS });
  check((await diagram.textContent()).includes('Depois do diagrama.'), 'the text around the diagram stays');
  const diagramPrompt = chats().at(-1).args.prompt;
  // Pinned files live as long as the page, so after the reload there are none.
  check(diagramPrompt === 'zzqx diagrama por favor', 'a question that matches nothing is sent without "Contexto injetado:" (and no pinned part once none are pinned)', diagramPrompt);

  await ask(page, 'zzqx conteúdo seguro');
  await settled(page, 6);
  const unsafe = page.getByTestId('maestro-message').nth(5);
  await page.waitForTimeout(500);
  check((await page.evaluate(() => window.__pwned)) === undefined, 'neither <script> nor onerror ran anything');
  await unsafe.locator('b').hover();
  await unsafe.getByText('link ruim').click({ timeout: 5_000 }).catch(() => {});
  check((await page.evaluate(() => window.__pwned)) === undefined, 'a mouseover handler and a javascript: link run nothing');
  const unsafeText = await unsafe.textContent();
  check(unsafeText.includes('Texto antes.') && unsafeText.includes('Texto depois.') && unsafeText.includes('negrito seguro'), 'the rest of the answer stays', unsafeText);
  check((await unsafe.locator('script, [onerror], [onmouseover], img').count()) === 0, 'no script, handler attribute or picture is left in the page');
  check((await unsafe.locator('b').getAttribute('id')) === 'user-content-perigo', 'ids are prefixed "user-content-"');
  check((await unsafe.locator('a', { hasText: 'link ruim' }).getAttribute('href')) === null, 'a javascript: link loses its address');

  await ask(page, 'zzqx integral de x ao quadrado');
  await settled(page, 8);
  const math = page.getByTestId('maestro-message').nth(7);
  check((await math.locator('.katex-display .katex').count()) === 1, 'a $$…$$ block is typeset by KaTeX');
  check((await math.locator('.katex').count()) === 2, 'inline math is typeset too');
  await until('the KaTeX fonts come from our own origin', () =>
    page.evaluate(() => [...document.fonts].some((f) => f.family.includes('KaTeX') && f.status === 'loaded')),
  );
  await shot(page, 'maestro-rich');

  // ---- Arena: three messages per request ---------------------------------------------------------
  const before = (await storedMessages(page)).length;
  await page.getByTestId('maestro-arena').check();
  await ask(page, 'zzqx pergunta para a arena');
  await settled(page, before + 3);
  const stored = await storedMessages(page);
  check(stored.length === before + 3, 'with Arena on a request adds three messages', String(stored.length - before));
  check(stored.slice(-3).map((m) => m.role).join(',') === 'user,maestro,critic', 'they are the question, the answer and the critique', stored.slice(-3).map((m) => m.role).join(','));
  const criticPrompt = chats().at(-1).args.prompt;
  check(callCount(env.state) === chats().length, 'every chat_maestro ran the CLI once');
  check(criticPrompt.startsWith(`${ARENA_PROMPT}\n\nResposta do Maestro para a arena.`), 'the critic gets the fixed prompt, a blank line and the answer', criticPrompt);
  check((await page.getByTestId('maestro-message').last().locator('.mo-role').textContent()) === 'critic', 'the critique is shown with its label');
  await page.getByTestId('maestro-arena').uncheck();
  await shot(page, 'maestro-arena');

  // ---- Rewind on a dirty tree asks first, then checks out the typed commit --------------------------
  writeFileSync(path.join(project, 'rascunho.txt'), 'não commitado\n');
  await page.getByTestId('maestro-message').first().getByRole('button', { name: '⏪ Rewind' }).click();
  const prompt = page.getByTestId('text-prompt');
  await prompt.waitFor({ timeout: STEP_MS });
  check((await prompt.textContent()).includes(REWIND_PROMPT), 'Rewind asks for the commit hash in the page');
  await prompt.getByTestId('text-prompt-input').fill(first);
  await shot(page, 'maestro-rewind-prompt');
  await prompt.getByTestId('text-prompt-accept').click();
  const confirm = page.getByTestId('message-box');
  await confirm.waitFor({ timeout: STEP_MS });
  check((await confirm.textContent()).includes(DIRTY_CONFIRM), 'a dirty tree is confirmed first');
  check(git(project, 'rev-parse', 'HEAD').trim() === second, 'nothing is checked out before the answer');
  await shot(page, 'maestro-rewind-confirm');
  await confirm.getByTestId('message-box-accept').click();
  await toastShown(page, 'success', 'Time Travel realizado! Workspace no passado.');
  check(git(project, 'rev-parse', '--short', 'HEAD').trim() === first, 'HEAD is at the typed commit');
  const checkout = sent.filter((f) => f.cmd === 'git_checkout_time').at(-1);
  check(checkout?.args.commitHash === first && checkout?.args.folder === project, 'git_checkout_time gets the hash as typed');

  // A clean tree goes straight to the checkout; a bad hash is reported.
  rmSync(path.join(project, 'rascunho.txt'));
  await page.getByTestId('maestro-message').first().getByRole('button', { name: '⏪ Rewind' }).click();
  await prompt.waitFor({ timeout: STEP_MS });
  await prompt.getByTestId('text-prompt-input').fill(second);
  await prompt.getByTestId('text-prompt-accept').click();
  await until('the clean tree is checked out', () => git(project, 'rev-parse', 'HEAD').trim() === second);
  check((await confirm.count()) === 0, 'a clean tree is not confirmed');
  await page.getByTestId('maestro-message').first().getByRole('button', { name: '⏪ Rewind' }).click();
  await prompt.waitFor({ timeout: STEP_MS });
  await prompt.getByTestId('text-prompt-input').fill('abc $(x)');
  await prompt.getByTestId('text-prompt-accept').click();
  await toastShown(page, 'error', 'Falha no Rewind: Hash de commit inválido');
  const checkouts = sent.filter((f) => f.cmd === 'git_checkout_time').length;
  await page.getByTestId('maestro-message').first().getByRole('button', { name: '⏪ Rewind' }).click();
  await prompt.waitFor({ timeout: STEP_MS });
  await prompt.getByTestId('text-prompt-cancel').click();
  await page.waitForTimeout(300);
  check(sent.filter((f) => f.cmd === 'git_checkout_time').length === checkouts, 'cancelling the prompt checks out nothing');

  // ---- The small window ------------------------------------------------------------------------
  await page.setViewportSize({ width: 800, height: 550 });
  await page.waitForTimeout(300);
  const bar = await page.locator('.mo-inputbar').boundingBox();
  check(bar !== null && bar.y + bar.height <= 550 && bar.x >= 0 && bar.x + bar.width <= 800, 'at 800x550 the input bar is on screen', JSON.stringify(bar));
  await shot(page, 'maestro-800x550');

  check(foreign.length === 0, 'nothing was fetched from another origin', foreign.join(' '));
  const violations = await page.evaluate(() => window.__cspViolations);
  check(violations.length === 0, 'the content security policy refused nothing', violations.join('; '));
  const unexpected = errors.filter((e) => !/mermaid diagram not drawn/.test(e));
  check(unexpected.length === 0, 'no errors in the page', unexpected.join(' | '));
}

await runScript(run, { name: 'maestro e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
