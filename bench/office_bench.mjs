// The office view in headless Chromium against the real back end, at 1280×800 and pixel
// ratio 1: the pilot and the nine members of a squad walk about at "lively". Measured in the
// page by the engine's own frame statistics (script time of each frame: world, social life, camera,
// drawing, overlay), the first frame after the tab is opened, the page's CPU once the
// drawing loop sleeps (Chromium's task time over a quiet stretch) and the renderer's cache
// figures (the character sprites judged after 30 s of warm-up). Printed beside the targets.
//   node bench/office_bench.mjs [seconds]   (from the repository root; default 15 s of frames;
//                                            TAVRINO_BIN, CHROMIUM_BIN as for the e2e scripts)
import { installFakeAgent, launchChromium, makeProject, prepareRun, serveRun, held, cleanUp } from '../ui/e2e/support.mjs';
import { connectedPage, median, projectContext } from './page_support.mjs';

const SECONDS = Number(process.argv[2] ?? 15);
const WARM_UP_S = 30;
const MEMBERS = 9;
const TARGETS = { mean: 4, p95: 8, firstFrame: 200 };

const squad = Array.from({ length: MEMBERS }, (_, i) => ({ role: `Papel ${i + 1}`, prompt: `Faça a parte ${i + 1}.` }));

async function main() {
  const run = prepareRun('tavrino-office-bench-', '/tmp/tavrino-office-bench');
  installFakeAgent(run.home, run.root);
  const project = makeProject(run.root, 'escritorio');
  const { address } = await serveRun(run);
  held.browser = await launchChromium(run.home);
  const context = await projectContext(held.browser, project, {
    viewport: { width: 1280, height: 800 },
    stored: { ade_squads: JSON.stringify({ Bench_Nove: squad, Vazio: [] }) },
  });
  const page = await connectedPage(context, address);
  await page.waitForFunction(() => window.tavrinoOffice !== undefined, null, { timeout: 20_000, polling: 100 });
  // The nine arrive by elevator and walk to their room while the default squad's three walk
  // out: frames with a dozen people on the move (the office tab open).
  await page.locator('[data-testid="squad-select"]:visible').selectOption('Bench_Nove');
  await page.locator('.tab-bar [data-tab="office"]').click();
  await page.evaluate(() => {
    window.tavrinoOffice.engine.setOptions({ liveliness: 'lively' });
    window.tavrinoOffice.resetFrames();
  });
  const arrivalStart = Date.now();
  await page.waitForFunction((n) => window.tavrinoOffice.characters().length === n, MEMBERS + 1, { timeout: 60_000, polling: 100 });
  const arrival = await page.evaluate(() => window.tavrinoOffice.frames());
  const arrivalSeconds = (Date.now() - arrivalStart) / 1000;

  // The first frame after the tab is opened (the engine has been running in the background).
  const firstFrames = [];
  for (let i = 0; i < 5; i++) {
    await page.locator('.tab-bar [data-tab="cockpit"]').click();
    await page.waitForTimeout(300);
    firstFrames.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const hook = window.tavrinoOffice;
            const before = hook.frames().frames;
            const tab = document.querySelector('.tab-bar [data-tab="office"]');
            const t0 = performance.now();
            tab.click();
            const poll = () => (hook.frames().frames > before ? resolve(performance.now() - t0) : requestAnimationFrame(poll));
            requestAnimationFrame(poll);
          }),
      ),
    );
  }

  // Frames with ten people walking about.
  // Warm-up: the sprites of the poses, facings and items a day brings are painted as they
  // first appear; the cache is judged on what comes after.
  await page.waitForTimeout(WARM_UP_S * 1000);
  await page.evaluate(() => window.tavrinoOffice.resetFrames());
  const warm = await page.evaluate(() => window.tavrinoOffice.caches());
  const moving = [];
  const gathered = [];
  const until = Date.now() + SECONDS * 1000;
  while (Date.now() < until) {
    await page.waitForTimeout(250);
    const [walking, together] = await page.evaluate(() => {
      const hook = window.tavrinoOffice;
      const cs = hook.characters();
      return [cs.filter((c) => c.pose === 'walk' || c.pose === 'run').length, cs.filter((c) => hook.engine.social(c.id)?.doing).length];
    });
    moving.push(walking);
    gathered.push(together);
  }
  const frames = await page.evaluate(() => window.tavrinoOffice.frames());
  const caches = await page.evaluate(() => window.tavrinoOffice.caches());
  // The character sprites' hit rate over the measured stretch, after the arrival warmed them.
  // A figure drawn as it was the frame before reuses its sprite without a lookup: a hit too.
  const hits = caches.figures.hits - warm.figures.hits;
  const misses = caches.figures.misses - warm.figures.misses;
  const reuses = caches.figureReuses - warm.figureReuses;
  const hitRate = hits + reuses + misses > 0 ? (hits + reuses) / (hits + reuses + misses) : 1;
  const lookupRate = hits + misses > 0 ? hits / (hits + misses) : 1;

  // The page's CPU while the loop sleeps: only the pilot, nobody walking.
  await page.locator('.tab-bar [data-tab="cockpit"]').click();
  await page.locator('[data-testid="squad-select"]:visible').selectOption('Vazio');
  await page.locator('.tab-bar [data-tab="office"]').click();
  await page.evaluate(() => window.tavrinoOffice.engine.setOptions({ liveliness: 'calm' }));
  await page.waitForFunction(() => window.tavrinoOffice.characters().length === 1, null, { timeout: 30_000, polling: 100 });
  await page.waitForFunction(() => window.tavrinoOffice.frames().sleeping, null, { timeout: 30_000, polling: 100 });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const quietBefore = await metric();
  const framesBefore = (await page.evaluate(() => window.tavrinoOffice.frames())).frames;
  await page.waitForTimeout(5000);
  const quietAfter = await metric();
  const framesAfter = (await page.evaluate(() => window.tavrinoOffice.frames())).frames;
  const cpu = (quietAfter.TaskDuration - quietBefore.TaskDuration) / (quietAfter.Timestamp - quietBefore.Timestamp);

  const fmt = (v) => v.toFixed(2);
  console.log(`office: ${frames.samples} frames measured over ${SECONDS} s, ${fmt(median(moving))} people walking and ${fmt(median(gathered))} in gatherings (medians of ${moving.length} looks; at most ${Math.max(...gathered)} together)`);
  console.log(`  arrival (${arrivalSeconds.toFixed(0)} s, last ${arrival.samples} frames): mean ${fmt(arrival.mean)} ms, p95 ${fmt(arrival.p95)} ms, max ${fmt(arrival.max)} ms`);
  console.log(`  lively, frame script time: mean ${fmt(frames.mean)} ms (target ≤ ${TARGETS.mean}), p95 ${fmt(frames.p95)} ms (target ≤ ${TARGETS.p95}), max ${fmt(frames.max)} ms`);
  console.log(`  first frame after opening the tab: median ${fmt(median(firstFrames))} ms of ${firstFrames.map((v) => v.toFixed(0)).join(', ')} (target ≤ ${TARGETS.firstFrame})`);
  console.log(`  page CPU while the loop sleeps: ${(cpu * 100).toFixed(2)} % over 5 s, ${framesAfter - framesBefore} frames drawn meanwhile`);
  console.log(
    `  character sprites after warm-up: ${(hitRate * 100).toFixed(2)} % of ${hits + reuses + misses} figure draws from cache (target > 99 %; ${reuses} reused, ${hits} found, ${misses} painted; ${(lookupRate * 100).toFixed(1)} % of lookups hit), ${caches.figures.size} of ${caches.figures.limit} frames cached, ${caches.figures.evictions} evicted`,
  );
  console.log(`  renderer caches: ${JSON.stringify(caches)}`);
}

main()
  .catch((err) => {
    console.error(err);
    process.exitCode = 1;
  })
  .finally(cleanUp);
