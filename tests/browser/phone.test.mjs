// The viewer on a phone (390x844, touch, mobile): every tool in one drawer
// (search, sheet tree, BOM, component list, link, theme, help), taps and a
// long press on the drawing, and a pinch, all sent as real touch events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, watch, viewBox } from '../fixtures/browser/harness.mjs';
import { root, bundle, POWER_LINK } from '../fixtures/browser/design.mjs';

let browser, url;

before(async () => {
  browser = await launch();
  url = fileUrl(writePage(path.join(scratch(), 'phone.html'), root, bundle));
});
after(() => browser.close());

async function phone() {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  await context.addInitScript(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });
  });
  const page = await context.newPage();
  const seen = watch(page);
  await page.goto(url);
  await page.waitForSelector('#svgbox svg');
  const cdp = await context.newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  return { page, seen, touch, close: () => context.close() };
}

const drawerOpen = (page) => page.$eval('#drawer', (d) => !d.hidden);
const card = (page) => page.evaluate(() => {
  const c = document.getElementById('card');
  return c.style.display === 'block' ? { ref: c.querySelector('.ci-ref').textContent, pinned: c.classList.contains('pinned') } : null;
});

test('below 700 px every tool lives in one drawer', async () => {
  const { page, seen, close } = await phone();
  assert.equal(await page.locator('#side').isVisible(), false);
  assert.equal(await page.locator('#search').isVisible(), false);
  await page.tap('#drawerbtn');
  assert.equal(await drawerOpen(page), true);
  assert.deepEqual(await page.$$eval('#drawer .dr-tab, #drawer .dr-actions button', (bs) => bs.map((b) => b.textContent)),
                   ['Find', 'Sheets', 'BOM', 'Parts', 'Fit', 'Link', 'Light', 'Help']);
  // Parts: the component list; a tap pins the part and gets the drawer out of the way.
  assert.deepEqual(await page.$$eval('#drawer #complist .crow', (rs) => rs.map((r) => r.getAttribute('data-ref'))), ['C1', 'R1', 'R2', 'U1']);
  await page.tap('#drawer .crow[data-ref="U1"]');
  assert.equal(await drawerOpen(page), false);
  assert.deepEqual(await card(page), { ref: 'U1', pinned: true });
  assert.equal(await page.locator('#side #complist').count(), 1, 'the list went back to its panel');

  // Find: a result opens its sheet.
  await page.tap('#drawerbtn');
  await page.tap('#drawer .dr-tab[data-tab="find"]');
  await page.fill('#drawer #q', 'U2');
  await page.tap('#drawer .sres[data-kind="part"]');
  assert.equal(await drawerOpen(page), false);
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), POWER_LINK.file);

  // Sheets: the tree, the shown sheet marked; a tap opens another.
  await page.tap('#drawerbtn');
  await page.tap('#drawer .dr-tab[data-tab="sheets"]');
  assert.deepEqual(await page.$$eval('#drawer .dr-node', (ns) => ns.map((n) => [n.dataset.key, n.getAttribute('aria-current')])),
                   [['__root__', null], [POWER_LINK.file, 'page']]);
  await page.tap('#drawer .dr-node[data-key="__root__"]');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), '__root__');

  // BOM: a row walks to its part and closes the drawer.
  await page.tap('#drawerbtn');
  await page.tap('#drawer .dr-tab[data-tab="bom"]');
  assert.equal(await page.locator('#drawer #bomtable tbody tr').count(), 4);
  await page.tap('#drawer #bomtable tr[data-refs="U2"]');
  assert.equal(await drawerOpen(page), false);
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), POWER_LINK.file);
  assert.equal(await page.locator('#bom').isVisible(), false, 'the BOM left with the drawer');

  // Link, theme and help.
  await page.tap('#drawerbtn');
  await page.tap('#dr-link');
  await page.waitForFunction(() => window.__copied.length === 1);
  await page.tap('#dr-theme');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await page.textContent('#dr-theme'), 'Dark', 'the control names the theme on show');
  await page.tap('#dr-help');
  assert.equal(await page.locator('#help').isVisible(), true);
  assert.equal(await drawerOpen(page), false);

  // Wider than a phone: the panels come back and the drawer button goes.
  await page.setViewportSize({ width: 1200, height: 844 });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('side')).display !== 'none');
  assert.equal(await page.locator('#drawerbtn').isVisible(), false);
  assert.deepEqual(seen.errors, []);
  await close();
});

test('a tap shows the card and a tap on empty space closes it; a long press pins; a pinch zooms', async () => {
  const { page, seen, touch, close } = await phone();
  const box = await page.locator('#svgbox .vexo-comp[data-ref="U1"]').boundingBox();
  const u1 = [box.x + box.width * 0.3, box.y + box.height * 0.5];
  const tap = async ([x, y]) => { await touch('touchStart', [[x, y]]); await touch('touchEnd', []); };
  // Empty paper: below the drawing.
  const empty = [200, 780];

  await tap(u1);
  assert.deepEqual(await card(page), { ref: 'U1', pinned: false });
  await tap(empty);
  assert.equal(await card(page), null);

  await touch('touchStart', [u1]);
  await page.waitForTimeout(700);
  await touch('touchEnd', []);
  assert.deepEqual(await card(page), { ref: 'U1', pinned: true });
  await tap(empty);
  assert.equal(await card(page), null, 'a tap on empty space unpins and closes the card');

  // A tap on a sheet box opens the sheet; the card of the sheet left goes.
  await tap(u1);
  const link = await page.locator('#svgbox .vexo-sheet-link').boundingBox();
  await tap([link.x + link.width / 2, link.y + link.height / 2]);
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), POWER_LINK.file);
  assert.equal(await card(page), null);

  const before = await viewBox(page);
  await touch('touchStart', [[180, 400], [210, 400]]);
  for (let d = 30; d <= 150; d += 20) await touch('touchMove', [[195 - d / 2, 400], [195 + d / 2, 400]]);
  await touch('touchEnd', []);
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok())));
  const after = await viewBox(page);
  assert.ok(after[2] < before[2] / 3, `pinched out: ${before[2]} → ${after[2]}`);
  assert.equal(await card(page), null, 'a pinch is no tap');

  // The drawer closes when the drawing is touched.
  await page.tap('#drawerbtn');
  await tap([200, 300]);
  assert.equal(await drawerOpen(page), false);
  assert.deepEqual(seen.errors, []);
  await close();
});
