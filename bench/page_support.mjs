// What the browser benchmarks share: the median of a series, and a page of the program in a
// fresh browser context whose stored preferences open the run's project (put in place before
// the first load only, so that a reload finds what the page itself stored).

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/**
 * A context that opens `folder` on the cockpit, without the embedded preview: 1400×900
 * unless `viewport` says otherwise, with `stored` put in local storage beside those.
 */
export async function projectContext(browser, folder, { viewport = { width: 1400, height: 900 }, stored = {} } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const entries = { ade_folder: folder, ade_cockpit_show_preview: 'false', ade_active_tab: 'cockpit', ...stored };
  await context.addInitScript((e) => {
    if (window !== window.top || sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  }, entries);
  return context;
}

/**
 * A page of `context` at `address`, its bridge connected; `prepare(page)` runs before the
 * page loads (listeners that must see everything). BENCH_DEBUG=1 echoes the page's console.
 */
export async function connectedPage(context, address, prepare = () => {}) {
  const page = await context.newPage();
  if (process.env.BENCH_DEBUG) page.on('console', (m) => console.log('PAGE', m.text()));
  await prepare(page);
  await page.goto(address);
  await page.locator('[data-testid="bridge-status"][data-status="connected"]').waitFor({ timeout: 20_000 });
  return page;
}
