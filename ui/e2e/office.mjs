// End to end: the office view against a real `tavrino --serve` and a real Chromium, its
// world read through the page's `window.tavrinoOffice` hook. A squad of two members is run
// with the agent CLI replaced by the task fake (held at work until the script lets it go):
// the members arrive by elevator, take desks and type while they work, deliver to the pilot
// when done and leave by elevator, and the room throws its party. A second page restores a
// failed member and shows the alarm. Camera keys, double click to follow, the details card
// with a task log, the loop going to sleep, and screenshots at three zoom levels and by day
// and by night. Run from ui/: `node e2e/office.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-office-shots)
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  check,
  held,
  installFakeAgent,
  launchChromium,
  loadShell,
  makeProject,
  mustCall,
  prepareRun,
  runScript,
  screenshots,
  seedStorage,
  serveRun,
  settledOfficeCamera,
  until,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-office-shots';
const WHOLE_RUN_MS = 240_000;
const shot = screenshots(SHOTS_DIR);

const WEB = 'Web_App';
const ROLES = ['Arquiteto de Interface', 'Revisor de Código'];
const SQUADS = {
  Vazio: [],
  [WEB]: ROLES.map((role, i) => ({ role, phase: 1, prompt: `Cuide da parte ${i + 1} do briefing.` })),
};

const hook = (page, expr, arg) => page.evaluate(expr, arg);
const characters = (page) => hook(page, () => window.tavrinoOffice.characters());
const camera = (page) => hook(page, () => window.tavrinoOffice.camera());
const rooms = (page) => hook(page, () => window.tavrinoOffice.rooms());

/** The task fake: prints a coloured line and a tool call, waits for `release`, succeeds. */
function heldScenario(release) {
  const line = (event) => `out ${JSON.stringify(event)}`;
  return [
    'attempt *',
    'write notas.md rascunho',
    line({ type: 'assistant', message: { content: [{ type: 'tool_use', name: 'Write', input: { file_path: 'notas.md' } }] } }),
    line({ type: 'user', message: { content: [{ type: 'tool_result', content: '' }] } }),
    'out \u001b[32mParte verde\u001b[0m do relatório\r',
    `await ${release}`,
    'out Trabalho entregue.',
    line({ type: 'result', subtype: 'success', total_cost_usd: 0.1, usage: { input_tokens: 600, output_tokens: 400 } }),
    'exit 0',
    '',
  ].join('\n');
}

/** A fresh page on the office tab of `project`, the squads above stored, its engine running. */
async function officePage(address, project) {
  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 }, deviceScaleFactor: 1 });
  await seedStorage(context, {
    ade_folder: project,
    ade_cockpit_show_preview: 'false',
    ade_active_tab: 'office',
    ade_squads: JSON.stringify(SQUADS),
  });
  const shell = await loadShell(context, address);
  await shell.page.waitForFunction(() => window.tavrinoOffice !== undefined, null, { timeout: 20_000, polling: 100 });
  return { context, ...shell };
}

async function openTab(page, tab) {
  await page.locator(`.tab-bar [data-tab="${tab}"]`).click();
}

async function selectSquad(page, name) {
  await openTab(page, 'cockpit');
  await page.locator('[data-testid="squad-select"]:visible').selectOption(name);
  await openTab(page, 'office');
}

async function run() {
  const env = prepareRun('tavrino-office-', SHOTS_DIR);
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const project = makeProject(env.root, 'loja');
  const release = path.join(env.root, 'release');
  writeFileSync(env.scenario, heldScenario(release));
  const { address } = await serveRun(env);
  held.browser = await launchChromium(env.home);

  // ---- One page: the squad's day ------------------------------------------------------------
  const { context, page, errors } = await officePage(address, project);
  const view = page.getByTestId('office-view');
  await view.locator('.ov-topbar').waitFor();

  const top = await view.locator('.ov-topbar').innerText();
  for (const text of ['Escritório 2.5D · Tavrino Engine (Pellora)', 'Squad Ativo:', '0 trabalhando', '0 prontos']) {
    check(top.includes(text), `the top bar reads "${text}"`, top);
  }
  check(!top.includes('deployando'), 'the top bar does not say "deployando" before a deploy', top);

  // The default squad's members stand by from the start; an empty squad leaves the pilot alone.
  // The default squad's standby members are no longer in the snapshot: each sets off 3 s later.
  const standbys = (await characters(page)).filter((c) => c.id.startsWith('standby_')).map((c) => c.id);
  check(standbys.length > 0, 'the default squad stands by in the office at start', standbys.join(', '));
  const removedAt = Date.now();
  await selectSquad(page, 'Vazio');
  const leftAt = new Map();
  await until('the removed members set off', async () => {
    for (const c of await characters(page)) if (c.mode === 'leave' && !leftAt.has(c.id)) leftAt.set(c.id, Date.now() - removedAt);
    return standbys.every((id) => leftAt.has(id));
  }, 15_000);
  const delays = [...leftAt.values()];
  check(delays.every((ms) => ms >= 3000 && ms <= 6000), 'a removed member leaves 3 s after it left the snapshot', delays.join(' ms, ') + ' ms');
  await until('only the pilot is in the office', async () => {
    const cs = await characters(page);
    return cs.length === 1 && cs[0].id === 'pilot';
  }, 30_000);
  check(true, 'with an empty squad and no agents only the pilot is in the office');
  const pilot = (await characters(page))[0];
  check(pilot.name !== '' && pilot.kind === 'main', 'the pilot has a name and is the main character', JSON.stringify(pilot));

  // The loop sleeps once nothing moves: the frame counter stops.
  await hook(page, () => window.tavrinoOffice.engine.setOptions({ liveliness: 'calm' }));
  await until(
    'the drawing loop sleeps with the frame counter still',
    async () => {
      const a = await hook(page, () => window.tavrinoOffice.frames());
      if (!a.sleeping) return false;
      await new Promise((r) => setTimeout(r, 150));
      const b = await hook(page, () => window.tavrinoOffice.frames());
      return b.sleeping && b.frames === a.frames;
    },
    60_000,
  );
  check(true, 'the frame counter stops while the scene is still');

  await hook(page, () => window.tavrinoOffice.engine.setOptions({ liveliness: 'normal' }));

  // Choosing a squad brings its standby figures in by elevator.
  await selectSquad(page, WEB);
  const seenInElevator = new Set();
  await until('both members are out of the elevator', async () => {
    const cs = await characters(page);
    for (const c of cs) if (c.id.startsWith('standby_') && (c.hidden || c.mode === 'arrive')) seenInElevator.add(c.id);
    const members = cs.filter((c) => c.id.startsWith('standby_'));
    return members.length === 2 && members.every((c) => !c.hidden && c.mode !== 'arrive');
  }, 30_000);
  check(
    seenInElevator.has(`standby_0_${ROLES[0]}`) && seenInElevator.has(`standby_1_${ROLES[1]}`),
    'both standby members came in through an elevator',
    [...seenInElevator].join(', '),
  );
  await until('the agent count reads 2', async () => (await view.getByTitle('Alternar lista de agentes do squad').innerText()).includes('Agentes (2)'));

  // ---- The camera ------------------------------------------------------------------------------
  const overview = await settledOfficeCamera(page);
  await page.keyboard.press('+');
  const zoomed = await settledOfficeCamera(page);
  check(zoomed.zoom > overview.zoom, '"+" zooms in', `${overview.zoom} → ${zoomed.zoom}`);
  await page.keyboard.press('ArrowRight');
  const panned = await settledOfficeCamera(page);
  check(panned.cx > zoomed.cx, 'the right arrow pans right', `${zoomed.cx} → ${panned.cx}`);
  await page.keyboard.press('0');
  const back = await settledOfficeCamera(page);
  check(Math.abs(back.zoom - overview.zoom) < 1e-6, '"0" goes back to the overview', `${back.zoom} vs ${overview.zoom}`);

  // Keys typed in the cockpit's briefing do not reach the office camera.
  await openTab(page, 'cockpit');
  const briefing = page.getByPlaceholder('Briefing rápido para o squad...');
  await briefing.click();
  await page.keyboard.type('0+w');
  await page.keyboard.press('ArrowLeft');
  await openTab(page, 'office');
  const after = await settledOfficeCamera(page);
  check(Math.abs(after.zoom - back.zoom) < 1e-6 && Math.abs(after.cx - back.cx) < 0.01, 'typing "0+w" and arrows in the briefing leaves the office camera alone');
  await openTab(page, 'cockpit');
  await briefing.fill('Monte a vitrine da loja');
  await openTab(page, 'office');
  await until('the briefing shows in the top bar', async () => (await view.locator('.ov-topbar').innerText()).includes('"Monte a vitrine da loja"'));

  // Double click on a figure follows it.
  const member = (await characters(page)).find((c) => c.id === `standby_0_${ROLES[0]}`);
  const head = await hook(page, (id) => window.tavrinoOffice.engine.screenPositionOf(id), member.id);
  check(head !== null, 'the member has a position on screen');
  const box = await page.locator('.ov-canvas').boundingBox();
  await page.mouse.dblclick(box.x + head.x, box.y + head.y + 4);
  await until('the camera follows the member', async () => (await camera(page)).following === member.id);
  check((await hook(page, () => window.tavrinoOffice.selection()))?.id === member.id, 'the double-clicked member is selected');
  const card = view.locator('.ov-card');
  await card.waitFor();
  const cardText = await until('the card has loaded', async () => {
    const text = await card.innerText();
    return text.includes('Carregando logs da tarefa...') ? false : text;
  });
  check(cardText.includes(`· ${ROLES[0]}`) && cardText.includes(`Pasta: ${project}`), 'the details card names the member and the folder', cardText);
  check(cardText.includes('Agente em repouso/standby no escritório.'), 'a standby member is "em repouso/standby"', cardText);
  await shot(page, 'follow-member');
  await page.keyboard.press('0');
  await until('following stops on a manual move', async () => (await camera(page)).following === null);

  // ---- A squad run -------------------------------------------------------------------------------
  await openTab(page, 'cockpit');
  await page.getByTestId('deploy').click();
  await openTab(page, 'office');
  await until('both members work at their desks', async () => {
    const cs = (await characters(page)).filter((c) => c.kind === 'sub');
    return cs.length === 2 && cs.every((c) => c.status === 'working' && c.seated && c.pose === 'type');
  }, 60_000);
  check(true, 'the members sit and type while their agents work');
  await until('the top bar counts two at work', async () => (await view.locator('.ov-topbar').innerText()).includes('2 trabalhando'));
  const team = await characters(page);
  const desks = team.filter((c) => c.kind === 'sub').map((c) => `${c.tx},${c.ty}`);
  check(new Set(desks).size === 2, 'the members sit at different desks', desks.join(' '));
  // Home seats go by rank: the pilot holds rank 0; the members came in while the standbys
  // they replace still held their desks on the way out, so they took the next free ranks.
  const memberRanks = team.filter((c) => c.kind === 'sub').map((c) => (c.home?.kind === 'desk' ? c.home.rank : -1));
  check(
    team.find((c) => c.id === 'pilot')?.home?.rank === 0 && new Set(memberRanks).size === 2 && memberRanks.every((r) => r >= 1 && r <= 5),
    'the pilot holds the desk of rank 0 and each member a desk of its own',
    JSON.stringify(team.map((c) => [c.id, c.home])),
  );
  check(team.filter((c) => c.kind === 'sub').every((c) => c.at?.kind === 'desk' && c.at.rank === c.home.rank), 'each member sits at its own home desk');
  await hook(page, (room) => window.tavrinoOffice.engine.focusRoom(room), project);
  await settledOfficeCamera(page);
  await shot(page, 'working-team');

  // The details card of a working member; its task log (written as the agent goes, read
  // again when its status changes) shows without escape codes once the work is handed in.
  await view.getByTitle('Alternar lista de agentes do squad').click();
  const row = view.locator('.ov-row').filter({ hasText: ROLES[1] });
  check((await row.innerText()).includes('Trabalhando'), 'a working member reads "Trabalhando" in the list', await row.innerText());
  await row.click();
  await view.locator('.ov-card').waitFor();
  await until('the card says the member is processing', async () => (await view.locator('.ov-card').innerText()).includes('Processando tarefa do squad...'));
  const delivered = new Set();
  const deliveryBubbles = new Set();
  let partySeen = false;
  /** Notes who delivers and whether the party is on; gives the characters. */
  const watchEnd = async () => {
    const cs = await characters(page);
    for (const c of cs) if (c.delivering) delivered.add(c.id);
    for (const item of await hook(page, () => window.tavrinoOffice.overlay())) if (item.kind === 'delivery') deliveryBubbles.add(item.text);
    if ((await rooms(page)).some((r) => r.effect === 'party')) partySeen = true;
    return cs;
  };
  writeFileSync(release, 'ok');
  const logBox = view.locator('.ov-card-log');
  await until('the card shows the task log', async () => (await watchEnd()) && ((await logBox.textContent().catch(() => '')) ?? '').includes('Parte verde do relatório'), 30_000);
  const logText = await logBox.textContent();
  check(!/[\u001b\r]/.test(logText), 'the log has no escape codes and no carriage returns', JSON.stringify(logText.slice(0, 300)));
  check((await view.locator('.ov-card').innerText()).includes('Tokens: '), 'the card shows the tokens');
  await shot(page, 'card-log');

  await until('both members delivered and left', async () => {
    const cs = await watchEnd();
    return delivered.size === 2 && cs.filter((c) => c.kind === 'sub').length === 0;
  }, 90_000);
  check(partySeen, 'the room threw its party when all were done');
  check(
    ROLES.every((role) => deliveryBubbles.has(`📦 Entregando: ${role}`)),
    'each delivery shows "📦 Entregando:" with the member\'s role over it',
    [...deliveryBubbles].join(' | '),
  );
  check(true, 'both members delivered to the pilot and left by elevator');
  // Each delivery is credited in the stored wallets (30 on arrival, 15 for the delivery).
  const memberIds = [...delivered];
  const wallets = await until('the wallets are stored with the deliveries', async () => {
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('pellora.wallets.v1') ?? 'null'));
    return memberIds.every((id) => stored?.wallets?.[id]?.coins === 45) && stored;
  }, 15_000);
  check(wallets.v === 1, 'the wallet store has version 1');
  for (const id of memberIds) {
    const ledger = wallets.wallets[id].ledger.map((l) => `${l.icon} ${l.delta} ${l.text}`);
    check(ledger[0].startsWith('📦 15 Entregou: ') && ledger.includes('🏢 30 Chegou ao escritório'), `the ledger of ${id} shows the delivery over the arrival`, ledger.join(' | '));
  }

  await openTab(page, 'cockpit');
  await openTab(page, 'office');
  const done = view.locator('.ov-row').filter({ hasText: ROLES[1] });
  check((await done.innerText()).includes('Concluído'), 'the finished member reads "Concluído" in the list', await done.innerText());
  check(errors.length === 0, 'the page logged no errors', errors.join('\n'));
  // The back end keeps the agents a page restores: the next page finds one that was cut off.
  for (const agent of await mustCall(page, 'get_saved_agents', {})) await mustCall(page, 'remove_agent', { id: agent.id });
  await mustCall(page, 'save_agent', { id: 'task-falhou-1', role: ROLES[1], folder: project });
  await context.close();

  // ---- A second page: a failed member -------------------------------------------------------
  const second = await officePage(address, project);
  const p2 = second.page;
  await selectSquad(p2, WEB);
  await until('the room shows the alarm', async () => (await rooms(p2)).some((r) => r.effect === 'alarm'), 30_000);
  const failedMember = await until('the failed member is in the office', async () => (await characters(p2)).find((c) => c.id === 'task-falhou-1'), 30_000);
  check(failedMember.waitingFor === 'Corrigir erro', 'the failed member waits with "Corrigir erro"', JSON.stringify(failedMember));
  await until('the failed member raises a hand', async () => (await characters(p2)).find((c) => c.id === 'task-falhou-1')?.pose === 'raise_hand', 30_000);
  await until('the failed member shows "✋ Corrigir erro"', async () =>
    (await hook(p2, () => window.tavrinoOffice.overlay())).some((i) => i.id === 'task-falhou-1' && i.kind === 'alert' && i.text === '✋ Corrigir erro'),
  );
  check(true, 'the failed member shows the alert bubble "✋ Corrigir erro"');
  await shot(p2, 'alarm');

  // Three zoom levels, by day and by night.
  await hook(p2, () => window.tavrinoOffice.setHour(13));
  await p2.keyboard.press('0');
  await settledOfficeCamera(p2);
  await shot(p2, 'day-overview');
  await p2.keyboard.press('+');
  await settledOfficeCamera(p2);
  await shot(p2, 'day-zoom-2');
  await hook(p2, () => window.tavrinoOffice.engine.zoomBy(4));
  await settledOfficeCamera(p2);
  await shot(p2, 'day-zoom-max');
  await hook(p2, () => window.tavrinoOffice.setHour(22.5));
  await p2.keyboard.press('0');
  await settledOfficeCamera(p2);
  await shot(p2, 'night-overview');
  await p2.setViewportSize({ width: 800, height: 550 });
  await p2.waitForTimeout(300);
  await p2.keyboard.press('0');
  await settledOfficeCamera(p2);
  await shot(p2, 'night-800x550');
  check(second.errors.length === 0, 'the second page logged no errors', second.errors.join('\n'));
}

await runScript(run, { name: 'office e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
