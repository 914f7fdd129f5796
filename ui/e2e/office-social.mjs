// End to end: the office's social life against a real `tavrino --serve` and a real Chromium,
// read through the page's `window.tavrinoOffice` hook. A squad of eight stands by with the
// pilot; the world runs five times as fast as the clock at "lively" until people meet in
// front of the lounge TV; then, at the clock's pace, whoever is free is asked to start a
// rock-paper-scissors match. Checks each character's social summary (traits from the table,
// coins, what it is doing) and takes pictures of both gatherings.
// Run from ui/: `node e2e/office-social.mjs`.
//
// TAVRINO_BIN   the executable to test (default ../build/tavrino, relative to ui/)
// CHROMIUM_BIN  the browser to drive (default /usr/bin/chromium; never downloaded)
// SHOTS_DIR     where the screenshots go (default /tmp/tavrino-office-social-shots)
import path from 'node:path';

import {
  check,
  held,
  installFakeAgent,
  launchChromium,
  loadShell,
  makeProject,
  prepareRun,
  runScript,
  screenshots,
  seedStorage,
  serveRun,
  settledOfficeCamera,
  until,
} from './support.mjs';

const SHOTS_DIR = process.env.SHOTS_DIR || '/tmp/tavrino-office-social-shots';
const WHOLE_RUN_MS = 420_000;
const shot = screenshots(SHOTS_DIR);

const SQUAD = 'Turma_Social';
const MEMBERS = 8;
const TRAIT_LABELS = [
  'Competição', 'Apostas', 'Games', 'Séries e TV', 'Fofoca', 'Vaidade', 'Cafeína',
  'Piadas', 'Esporte', 'Timidez', 'Economia', 'Sonecas', 'Calma', 'Leitura',
];

const hook = (page, fn, arg) => page.evaluate(fn, arg);
const characters = (page) => hook(page, () => window.tavrinoOffice.characters());
const social = (page, id) => hook(page, (who) => window.tavrinoOffice.engine.social(who), id);

/** The characters doing something whose text `matches`, with their summaries. */
async function doing(page, matches) {
  const found = [];
  for (const c of await characters(page)) {
    const s = await social(page, c.id);
    if (s?.doing && matches.test(s.doing)) found.push({ c, s });
  }
  return found;
}

/** Back to the clock's pace, the camera on `id`, and a picture once it has settled. */
async function pictureOf(page, id, name) {
  await hook(page, (who) => {
    window.tavrinoOffice.setSpeed(1);
    window.tavrinoOffice.engine.focusAgent(who);
  }, id);
  await settledOfficeCamera(page);
  await shot(page, name);
}

async function run() {
  const env = prepareRun('tavrino-office-social-', SHOTS_DIR);
  installFakeAgent(env.home, path.join(env.root, 'fakes'));
  const project = makeProject(env.root, 'turma');
  const { address } = await serveRun(env);
  held.browser = await launchChromium(env.home);

  const context = await held.browser.newContext({ viewport: { width: 1400, height: 900 }, deviceScaleFactor: 1 });
  const members = Array.from({ length: MEMBERS }, (_, i) => ({ role: `Papel ${i + 1}`, prompt: `Parte ${i + 1}.` }));
  await seedStorage(context, {
    ade_folder: project,
    ade_cockpit_show_preview: 'false',
    ade_active_tab: 'office',
    ade_squads: JSON.stringify({ [SQUAD]: members }),
  });
  const { page, errors } = await loadShell(context, address);
  await page.waitForFunction(() => window.tavrinoOffice !== undefined, null, { timeout: 20_000, polling: 100 });
  await page.locator('.tab-bar [data-tab="cockpit"]').click();
  await page.locator('[data-testid="squad-select"]:visible').selectOption(SQUAD);
  await page.locator('.tab-bar [data-tab="office"]').click();
  await hook(page, () => {
    window.tavrinoOffice.engine.setOptions({ liveliness: 'lively' });
    window.tavrinoOffice.setSpeed(5);
  });
  await until('the squad is in the office', async () => {
    const cs = await characters(page);
    return cs.length === MEMBERS + 1 && cs.every((c) => c.id === 'pilot' || c.id.includes('Papel')) && cs.every((c) => !c.hidden && c.mode !== 'arrive');
  }, 90_000);

  // Every character has a personality from the table and its wallet.
  const pilot = await social(page, 'pilot');
  check(pilot !== null, 'the pilot has a social summary');
  check(pilot.coins >= 100, 'the pilot came in with 100 coins', String(pilot.coins));
  for (const c of await characters(page)) {
    const s = await social(page, c.id);
    check(s.traits.length >= 2 && s.traits.length <= 3, `${c.name} has two or three traits`, JSON.stringify(s.traits));
    check(s.traits.every((t) => TRAIT_LABELS.includes(t.label) && t.emoji && t.description), `${c.name}'s traits come from the table`, JSON.stringify(s.traits));
    if (c.kind === 'sub') check(s.ledger.some((l) => l.icon === '🏢' && l.text === 'Chegou ao escritório'), `${c.name}'s ledger shows its arrival`, JSON.stringify(s.ledger));
  }

  // People meet in front of the TV.
  const tv = await until('a TV gathering forms', async () => {
    const found = await doing(page, /^📺 Vendo (futebol|novela|desenho) na TV com /);
    return found.length >= 2 && !found.some((f) => f.s.doing.endsWith('(a caminho)')) && found;
  }, 150_000);
  check(true, `a TV gathering runs: "${tv[0].s.doing}"`);
  await pictureOf(page, tv[0].c.id, 'tv-gathering');

  // And rock-paper-scissors, hands shown: whoever is free next is asked to start one (one
  // may or may not have come up by itself by then).
  await until('someone starts a rock-paper-scissors match', async () => {
    if ((await doing(page, /^✊ Jokenpô com /)).length >= 2) return true;
    for (const c of await characters(page)) {
      if (await hook(page, (id) => window.tavrinoOffice.startGathering(id, 'rps'), c.id)) return true;
    }
    return false;
  }, 120_000);
  const rps = await until('a rock-paper-scissors match shows its hands', async () => {
    const found = await doing(page, /^✊ Jokenpô com /);
    return found.length >= 2 && found.some((f) => f.c.icon?.startsWith('hand_')) && found;
  }, 90_000);
  check(true, `a rock-paper-scissors match runs: "${rps[0].s.doing}"`);
  await pictureOf(page, rps[0].c.id, 'rps-match');

  check(errors.length === 0, 'the page logged no errors', errors.join('\n'));
}

await runScript(run, { name: 'office social e2e', wholeRunMs: WHOLE_RUN_MS, failureShot: path.join(SHOTS_DIR, 'failure.png') });
