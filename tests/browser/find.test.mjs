// Search across every sheet the page holds, and the address that carries
// the view (sheet, pinned part, lit net, zoom, centre) from file:// pages
// and in live mode.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open, standIn, viewBox, sourceDir } from '../fixtures/browser/harness.mjs';
import { root, child, bundle } from '../fixtures/browser/design.mjs';

let browser, url, single;

before(async () => {
  browser = await launch();
  const dir = scratch();
  url = fileUrl(writePage(path.join(dir, 'design.html'), root, bundle));
  single = fileUrl(writePage(path.join(dir, 'single.html'), root, null));
});
after(() => browser.close());

const results = (page) => page.$$eval('#results .sres', (rows) => rows.map((r) =>
  [r.getAttribute('data-kind'), r.querySelector('b').textContent, r.getAttribute('data-sheet')]));
const shown = (page) => page.evaluate(() => ({
  sheet: document.getElementById('sheetsel').value,
  parts: [...new Set([...document.querySelectorAll('#svgbox .vexo-sheet .symhl')].map((n) => n.closest('[data-cref]').getAttribute('data-cref')))],
  net: document.getElementById('netchip').hidden ? null : document.getElementById('netname').textContent,
  lit: document.querySelectorAll('#svgbox .nethl').length,
}));
const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

async function search(page, text) {
  await page.fill('#q', text);
  return results(page);
}

test('search finds references, values, MPN, LCSC and net names on every bundled sheet', async () => {
  const { page, seen } = await open(browser, url);
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  const cases = [
    ['u2', [['part', 'U2', 'power.kicad_sch']]],
    ['10K', [['part', 'R1', '__root__'], ['part', 'R2', '__root__'], ['part', 'R3', 'power.kicad_sch']]],
    ['stm32f103c8', [['part', 'U1', '__root__']]],
    ['c51118', [['part', 'U2', 'power.kicad_sch']]],
    ['/a&b', [['net', '/A&B', 'power.kicad_sch']]],
    ['+3v3', [['net', '+3V3', '__root__'], ['net', '+3V3', 'power.kicad_sch']]],
    // An exact reference ranks above a net that merely contains it.
    ['r1', [['part', 'R1', '__root__'], ['net', 'Net-(R1-Pad2)', '__root__']]],
    ['zzz', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(await search(page, q), want, q);
  assert.equal(await page.textContent('#results .snone'), 'no match');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('Enter and Shift+Enter step through results, each opening its sheet, framing and highlighting it', async () => {
  const { page } = await open(browser, url);
  await page.keyboard.press('Control+f');
  await search(page, '10k');
  const home = await viewBox(page);
  await page.keyboard.press('Enter');
  assert.deepEqual(await shown(page), { sheet: '__root__', parts: ['R1'], net: null, lit: 0 });
  assert.ok((await viewBox(page))[2] < home[2] / 2, 'zoomed in on the part');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.deepEqual(await shown(page), { sheet: 'power.kicad_sch', parts: ['R3'], net: null, lit: 0 });
  await page.keyboard.press('Enter');
  assert.deepEqual((await shown(page)).parts, ['R1'], 'wraps to the first');
  await page.keyboard.press('Shift+Enter');
  assert.deepEqual(await shown(page), { sheet: 'power.kicad_sch', parts: ['R3'], net: null, lit: 0 });
  assert.equal(await page.getAttribute('#results .sres.cur', 'data-sheet'), 'power.kicad_sch');

  // A net result lights it on its sheet and frames its elements.
  await search(page, '/a&b');
  await page.keyboard.press('Enter');
  const s = await shown(page);
  assert.equal(s.net, '/A&B');
  assert.ok(s.lit >= 3);
  // n and p step the same list once the box is closed.
  await search(page, '10k');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#search').isVisible(), false);
  await page.keyboard.press('n');
  assert.deepEqual((await shown(page)).parts, ['R1']);
  await page.keyboard.press('p');
  assert.deepEqual((await shown(page)).parts, ['R3']);
  await page.close();
});

test('a net named like markup is found, listed, lit and shown as text only', async () => {
  const { page, seen } = await open(browser, url);
  const name = '<img src=x onerror="window.__pwned=1">';
  await page.keyboard.press('/');
  assert.deepEqual(await search(page, '<img'), [['net', name, 'power.kicad_sch']]);
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#netname'), name);
  assert.equal((await shown(page)).lit, 1);
  assert.equal(await page.locator('img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('without a bundle, search covers the sheet on show, its nets read from the drawing', async () => {
  const { page } = await open(browser, single);
  await page.keyboard.press('/');
  assert.deepEqual(await search(page, '10k'), [['part', 'R1', '__root__'], ['part', 'R2', '__root__']]);
  assert.deepEqual(await search(page, 'net-('), [['net', 'Net-(R1-Pad2)', '__root__']]);
  await page.keyboard.press('Enter');
  assert.equal((await shown(page)).net, 'Net-(R1-Pad2)');
  await page.close();
});

// Waits for the address to settle after a change.
async function address(page) {
  await page.waitForTimeout(400);
  return new URL(page.url());
}

test('the address follows the view without new history entries, and opening it restores the view', async () => {
  const { page, seen } = await open(browser, url);
  assert.equal(new URL(page.url()).hash, '', 'opening the page leaves the address alone');
  const length = await page.evaluate(() => history.length);
  await page.selectOption('#sheetsel', 'power.kicad_sch');
  await page.click('#svgbox .vexo-comp[data-ref="U2"]');
  await page.click('#card .ci-pin[data-pin="3"] .ci-net');
  for (let i = 0; i < 3; i++) await page.keyboard.press('+');
  await page.keyboard.press('ArrowLeft');
  const link = await address(page);
  const params = new URLSearchParams(link.hash.slice(1));
  assert.equal(params.get('sheet'), 'power.kicad_sch');
  assert.equal(params.get('ref'), 'U2');
  assert.equal(params.get('net'), '/A&B');
  near(Number(params.get('zoom')), 1.25 ** 3, 1e-3, 'zoom');
  assert.equal(await page.evaluate(() => history.length), length, 'replaced, not pushed');
  const view = await viewBox(page);

  // The same address in a fresh page: same sheet, part, net and view.
  const again = await open(browser, link.href);
  assert.deepEqual(await shown(again.page), { sheet: 'power.kicad_sch', parts: ['U2'], net: '/A&B', lit: await again.page.$$eval('#svgbox [data-net="/A&B"]', (e) => e.length) });
  assert.equal(await again.page.locator('#card.pinned').isVisible(), true);
  (await viewBox(again.page)).forEach((v, i) => near(v, view[i], 1e-2, `view ${i}`));
  assert.deepEqual(again.seen.errors, []);
  await again.page.close();

  // Pasting another link into the same page moves there; parts it leaves out clear.
  await page.evaluate(() => { location.hash = 'net=GND'; });
  await page.waitForFunction(() => document.getElementById('netname').textContent === 'GND');
  assert.deepEqual((await shown(page)), { sheet: '__root__', parts: [], net: 'GND', lit: await page.$$eval('#svgbox [data-net="GND"]', (e) => e.length) });
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('"l" and the Link button copy the current view\'s address', async () => {
  const { page } = await open(browser, url, {
    init: (p) => p.addInitScript(() => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });
    }),
  });
  await page.click('#svgbox .vexo-comp[data-ref="C1"]');
  await page.keyboard.press('l');
  await page.waitForSelector('#toasts .toast.success');
  let copied = await page.evaluate(() => window.__copied);
  assert.equal(copied.length, 1);
  assert.equal(copied[0], page.url(), 'the address is brought up to date before copying');
  assert.equal(new URLSearchParams(new URL(copied[0]).hash.slice(1)).get('ref'), 'C1');
  await page.click('#linkbtn');
  copied = await page.evaluate(() => window.__copied);
  assert.equal(copied.length, 2);
  await page.close();
});

test('live mode: the link restores part, net and view of the loaded sheet', async () => {
  const server = await standIn({ root: path.join(sourceDir, 'assets'), routes: {
    '/state': () => ({ name: 'top', svg: root.svg, meta: root.meta }),
    '/version': () => ({ version: '0.5.1' }),
    '/ui/pull': () => ({ cmds: [], toasts: [] }),
    '/console': () => ({ ok: true }),
    '/enrich': () => ({}),
  } });
  try {
    const { page, seen } = await open(browser, server.url + 'index.html#ref=R2&net=%2FTX&zoom=2&at=60,40');
    const s = await page.evaluate(() => ({
      parts: [...new Set([...document.querySelectorAll('#svgbox .symhl')].map((n) => n.closest('[data-cref]').getAttribute('data-cref')))],
      net: document.getElementById('netname').textContent,
    }));
    assert.deepEqual(s, { parts: ['R2'], net: '/TX' });
    const vb = await viewBox(page);
    near(vb[0] + vb[2] / 2, 60, 1e-6, 'centre x');
    near(vb[1] + vb[3] / 2, 40, 1e-6, 'centre y');
    await page.keyboard.press('ArrowDown');
    const link = await address(page);
    assert.equal(link.pathname, '/index.html');
    assert.equal(new URLSearchParams(link.hash.slice(1)).get('sheet'), null, 'live links name no bundled sheet');
    assert.deepEqual(seen.errors, []);
    await page.close();
  } finally {
    await server.close();
  }
});
