// The card's enrichment loop against a stand-in "enrich" endpoint: pending
// answers asked again every 1500 ms up to 26 requests, final answers rendered
// as pills and cached, failures and hostile answers shown as plain text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, embed, standIn, centreOf, watch, examplesDir } from '../fixtures/browser/harness.mjs';

let browser, dir, server, answer;

before(async () => {
  browser = await launch();
  dir = scratch();
  embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'top.html'), examplesDir);
  server = await standIn({ root: dir, routes: { '/enrich': (req, body, url) => answer(url) } });
});
after(async () => { await browser.close(); await server.close(); });

const enrichCalls = () => server.log.filter((r) => r.path === '/enrich');

async function openServed({ width = 1280, clock = false } = {}) {
  server.log.length = 0;
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  const seen = watch(page);
  if (clock) await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
  await page.goto(server.url + 'top.html');
  await page.waitForSelector('#svgbox svg');
  // Fake time moves only when the test says so.
  if (clock) await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
  return { page, seen };
}

async function hover(page, ref) {
  const at = await centreOf(page, `#svgbox .vexo-comp[data-ref="${ref}"]`);
  await page.mouse.move(at.x, at.y);
}

// Waits for the n-th request and gives the page a moment to take its answer.
async function waitCalls(n) {
  for (let i = 0; i < 400 && enrichCalls().length < n; i++) await new Promise((ok) => setTimeout(ok, 10));
  assert.equal(enrichCalls().length, n);
  await new Promise((ok) => setTimeout(ok, 250));
}

test('a final answer renders stock, price, tier and popularity pills and is cached', async () => {
  answer = () => ({ stock: 1200, price: '$0.0123', tier: 'Basic', popularity: 42, mpn: 'B2B-PH-K-S', mfr: 'JST',
                    jlc_url: 'https://jlc.invalid/C158012', wiki_url: 'https://wiki.invalid/jst/ph' });
  const { page, seen } = await openServed();
  await hover(page, 'J1');
  await page.waitForSelector('#ci-enrich .pills');
  const [call] = enrichCalls();
  assert.equal(call.query.get('mpn'), 'VIN 5V');
  assert.equal(call.query.get('lcsc'), 'C158012');
  const area = await page.$eval('#ci-enrich', (a) => ({
    mfr: [...a.querySelectorAll('.ci-mfr')].map((n) => [n.className, n.textContent]),
    pills: [...a.querySelectorAll('.pills .pill')].map((n) => [n.className, n.textContent]),
    links: [...a.querySelectorAll('.ci-links a')].map((n) => [n.textContent, n.getAttribute('href'), n.target, n.rel]),
  }));
  assert.deepEqual(area.mfr, [['ci-mfr', 'B2B-PH-K-S'], ['ci-mfr muted', 'JST']]);
  assert.deepEqual(area.pills, [['pill ok', '1200 in stock'], ['pill', '$0.0123'], ['pill tier', 'Basic'], ['pill pop', '★ 42']]);
  assert.deepEqual(area.links.map((l) => l.slice(0, 3)), [['JLCPCB ↗', 'https://jlc.invalid/C158012', '_blank'],
                                                         ['wiki page ↗', 'https://wiki.invalid/jst/ph', '_blank']]);
  assert.ok(area.links.every((l) => l[3].includes('noopener')));

  // Leaving and coming back answers from the cache.
  await page.mouse.move(2, 790);
  await hover(page, 'J1');
  await page.waitForSelector('#ci-enrich .pills');
  assert.equal(enrichCalls().length, 1);

  // A part without an LCSC number asks with the value only.
  await hover(page, 'R1');
  await page.waitForSelector('#ci-enrich .pills');
  assert.equal(enrichCalls().at(-1).query.has('lcsc'), !!(await page.evaluate(() => window.__SCH__.meta.components.find((c) => c.reference === 'R1').lcsc)));
  assert.deepEqual(seen.errors, []);
  assert.deepEqual(server.log.filter((r) => ['/state', '/version', '/ui/pull', '/console'].includes(r.path)), [],
                   'an embedded page asks the server for nothing but enrichment');
  await page.close();
});

test('an answer that stays pending is asked 26 times, 1500 ms apart, then cached as it is', async () => {
  answer = () => ({ pending: true });
  const { page } = await openServed({ clock: true });
  await hover(page, 'J1');
  for (let n = 1; n < 26; n++) {
    await waitCalls(n);
    await page.clock.runFor(1499);
    assert.equal(enrichCalls().length, n, 'not before 1500 ms: ' + JSON.stringify(enrichCalls().map((c) => c.query.toString())));
    await page.clock.runFor(1);
  }
  await waitCalls(26);
  await page.waitForSelector('#ci-enrich .pills', { state: 'attached' });
  assert.equal(await page.$eval('#ci-enrich', (a) => a.innerHTML), '<div class="pills"></div>');
  await page.clock.runFor(10000);
  assert.equal(enrichCalls().length, 26);

  // The brief card renders the same cached answer as "no stock data", without asking.
  await page.setViewportSize({ width: 600, height: 800 });
  await page.mouse.move(2, 790);
  await hover(page, 'J1');
  await page.waitForFunction(() => document.querySelector('#card.brief #ci-enrich')?.textContent === 'no stock data');
  assert.equal(enrichCalls().length, 26);
  await page.close();
});

test('failures, errors, no stock and hostile answers', async () => {
  const cases = [
    { name: 'error answer', reply: () => ({ error: 'no data' }), full: 'no stock/price found', brief: 'no stock data' },
    { name: 'not JSON', reply: () => 'oops', full: 'no stock/price found', brief: 'no stock data' },
    { name: 'out of stock', reply: () => ({ stock: 0, mpn: 'REAL-MPN' }), full: 'REAL-MPNno stock', brief: 'no stock', mpn: 'REAL-MPN' },
    { name: 'hostile', reply: () => ({ stock: 5, mpn: '<img src=x onerror=window.__pwned=1>', jlc_url: 'javascript:window.__pwned=2' }),
      full: '<img src=x onerror=window.__pwned=1>5 in stockJLCPCB ↗', brief: '5 in stock', mpn: '<img src=x onerror=window.__pwned=1>' },
  ];
  for (const c of cases) {
    answer = c.reply;
    for (const width of [1280, 600]) {
      const { page } = await openServed({ width });
      await hover(page, 'J1');
      const want = width > 620 ? c.full : c.brief;
      await page.waitForFunction((w) => document.getElementById('ci-enrich')?.textContent === w, want, { timeout: 5000 })
        .catch(async () => assert.fail(`${c.name} @${width}: ${await page.textContent('#ci-enrich')}`));
      if (width <= 620 && c.mpn) assert.equal(await page.textContent('#ci-mpn'), c.mpn);
      assert.equal(await page.locator('#card img').count(), 0, c.name);
      assert.equal(await page.locator('#card a[href^="javascript"]').count(), 0, c.name);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await page.close();
    }
  }
});

test('an answer for a part the pointer has left is dropped', async () => {
  answer = () => ({ stock: 7 });
  // A slow answer for J1 is made by routing its request in the page.
  const { page } = await openServed();
  await page.route('**/enrich?mpn=VIN*', async (route) => {
    await new Promise((ok) => setTimeout(ok, 400));
    await route.fulfill({ contentType: 'application/json', body: '{"stock":999}' });
  });
  await hover(page, 'J1');
  await hover(page, 'R1');
  await page.waitForFunction(() => document.getElementById('ci-enrich')?.textContent === '7 in stock');
  await page.waitForTimeout(700);
  assert.equal(await page.textContent('#card .ci-ref'), 'R1');
  assert.equal(await page.textContent('#ci-enrich'), '7 in stock');
  await page.close();
});
