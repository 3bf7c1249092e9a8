// The net navigator on a three-sheet design (tests/fixtures/netnav: the
// root holds U1 and U2 joined by /A, and two child sheets; SIG, a global
// label, and GND reach every sheet), driven as a user would at 1600x1000:
// a click on a net opens its panel (sheets in page order, pins as
// "REF.pin (name)"), the rest of the drawing dims, n / p step the sheets, a
// pin in the panel goes to it, the address carries the net; search finds
// pins by name; a jump frames the part with its surroundings; the card sits
// beside its part; one toast at a time; double-click zooms. Offline (embed)
// and live (serve).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, fileUrl, open, bin, fixturesDir, freePort, viewBox, writePage } from '../fixtures/browser/harness.mjs';
import { root as bundledRoot, bundle } from '../fixtures/browser/design.mjs';

const root = path.join(fixturesDir, '..', 'netnav', 'top.kicad_sch');
const SIZE = { width: 1600, height: 1000 };
const shots = '/tmp/navigator';
let browser, dir, page0;

before(async () => {
  browser = await launch();
  dir = scratch();
  page0 = path.join(dir, 'top.html');
  execFileSync(bin, ['embed', '--file', root, '--out', page0], { stdio: ['ignore', 'ignore', 'pipe'] });
});
after(() => browser.close());

// What the panel lists: [sheet title, [pins…]] per sheet.
const panel = (page) => page.$$eval('#netchip .nn-sheet', (blocks) => blocks.map((b) =>
  [b.querySelector('.nn-go').textContent, [...b.querySelectorAll('.nn-pin')].map((p) => p.textContent)]));
const sheetShown = (page) => page.$eval('#sheetsel', (s) => s.value);
const litCount = (page) => page.$$eval('#svgbox .nethl', (els) => els.length);
const netName = (page) => page.evaluate(() => (document.getElementById('netchip').hidden ? null : document.getElementById('netname').textContent));

async function clickCentre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Waits until sheet `key` is shown with `net` lit on it.
async function onSheet(page, key, net) {
  await page.waitForFunction(([k, n]) => document.getElementById('sheetsel').value === k &&
    document.getElementById('netname').textContent === n && document.querySelectorAll('#svgbox .nethl').length > 0, [key, net],
  { timeout: 5000 });
}

const SIG = [['Page 1 · Root sheet', ['U1.1 (IN)']], ['Page 2 · Left', ['U3.1 (IN)']], ['Page 3 · Right', ['U4.1 (IN)']]];

async function followSig(page) {
  // A click on SIG's wire opens the panel: every sheet holding it, in page
  // order, with its pins; the rest of the drawing dims.
  await clickCentre(page, '#svgbox .vexo-sheet path[data-net="SIG"]');
  assert.equal(await netName(page), 'SIG');
  assert.deepEqual(await panel(page), SIG);
  assert.equal(await page.textContent('#nn-count'), '3 sheets · 3 pins');
  const opacity = await page.evaluate(() => {
    const lit = document.querySelector('#svgbox .nethl');
    const other = document.querySelector('#svgbox .vexo-sheet [data-cref="U2"] path, #svgbox .vexo-sheet [data-cref="U2"] rect');
    return [getComputedStyle(lit).strokeOpacity, getComputedStyle(other).strokeOpacity, document.querySelector('#svgbox svg').classList.contains('netdim')];
  });
  assert.deepEqual(opacity, ['1', '0.2', true], 'the net stays, the rest dims');
  // n and p step through the sheets holding the net, wrapping.
  await page.keyboard.press('n');
  await onSheet(page, 'left.kicad_sch', 'SIG');
  await page.keyboard.press('n');
  await onSheet(page, 'right.kicad_sch', 'SIG');
  await page.keyboard.press('n');
  await onSheet(page, '__root__', 'SIG');
  await page.keyboard.press('p');
  await onSheet(page, 'right.kicad_sch', 'SIG');
  assert.equal(await page.$eval('#netchip .nn-sheet.cur', (b) => b.getAttribute('data-key')), 'right.kicad_sch');
  // One click on a pin goes to its sheet and part.
  await page.click('#netchip .nn-pin:text-is("U3.1 (IN)")');
  await onSheet(page, 'left.kicad_sch', 'SIG');
  assert.equal(await page.$$eval('#svgbox .netpin', (els) => els.map((e) => e.getAttribute('data-pin')).join()), '1');
  await framesAFifth(page, 'U3');
  // And one on a sheet goes there.
  await page.click('#netchip .nn-go:text-is("Page 1 · Root sheet")');
  await onSheet(page, '__root__', 'SIG');
}

// The part's hotspot takes about a fifth of the view across its larger side.
async function framesAFifth(page, ref) {
  const share = await page.evaluate((r) => {
    const svg = document.querySelector('#svgbox svg').getBoundingClientRect();
    const hot = document.querySelector(`#svgbox .vexo-comp[data-ref="${r}"]`).getBoundingClientRect();
    return Math.max(hot.width / svg.width, hot.height / svg.height);
  }, ref);
  assert.ok(share > 0.12 && share < 0.3, `${ref} takes ${share.toFixed(3)} of the view`);
}

test('embed: a net opens its panel, dims the rest, n/p and the panel walk its sheets, the link keeps it', async () => {
  const { page, seen } = await open(browser, fileUrl(page0), SIZE);
  await followSig(page);
  mkdirSync(shots, { recursive: true });
  await page.keyboard.press('f');
  await page.screenshot({ path: path.join(shots, 'net-panel.png') });

  // GND: every sheet, the parts' GND pins, no power symbols.
  await page.evaluate(() => window.VexoSch.openNet('GND'));
  assert.deepEqual(await panel(page), [['Page 1 · Root sheet', ['U1.3 (GND)', 'U2.3 (GND)']],
                                       ['Page 2 · Left', ['U3.3 (GND)']], ['Page 3 · Right', ['U4.3 (GND)']]]);
  await page.screenshot({ path: path.join(shots, 'net-panel-gnd.png') });
  // The address carries the net; a page opened on it shows the panel.
  await page.waitForFunction(() => window.location.hash.includes('net=GND'));
  const deep = await browser.newPage({ viewport: SIZE });
  await deep.goto(page.url());
  await deep.waitForSelector('#svgbox svg');
  assert.equal(await netName(deep), 'GND');
  assert.equal((await panel(deep)).length, 3);
  await deep.close();
  // Esc clears the net, closes the panel and undims.
  await page.keyboard.press('Escape');
  assert.equal(await netName(page), null);
  assert.equal(await page.$eval('#svgbox svg', (s) => s.classList.contains('netdim')), false);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('at fit zoom a pin\'s own stroke lights its net and the rest of the part pins the part; the card sits beside it', async () => {
  const { page } = await open(browser, fileUrl(page0), SIZE);
  await clickCentre(page, '#svgbox [data-cref="U2"] [data-pin="1"] path, #svgbox [data-cref="U2"] [data-pin="1"] line, #svgbox [data-cref="U2"] [data-pin="1"] polyline');
  assert.equal(await netName(page), '/A');
  assert.equal(await page.locator('#card.pinned').count(), 0);
  await page.keyboard.press('Escape');
  await clickCentre(page, '#svgbox .vexo-comp[data-ref="U2"]');
  assert.equal(await page.locator('#card.pinned').count(), 1);
  assert.equal(await netName(page), null);
  const [card, part] = await page.evaluate(() => [document.getElementById('card').getBoundingClientRect(),
    document.querySelector('#svgbox .vexo-comp[data-ref="U2"]').getBoundingClientRect()].map((r) => [r.left, r.top, r.right, r.bottom]));
  const overlap = Math.max(0, Math.min(card[2], part[2]) - Math.max(card[0], part[0])) * Math.max(0, Math.min(card[3], part[3]) - Math.max(card[1], part[1]));
  assert.equal(overlap, 0, 'the card is beside the part, not over it');
  // The pinned card's net opens the panel too.
  await page.click('#card .ci-pin[data-pin="1"] .ci-net');
  assert.equal(await netName(page), '/A');
  assert.deepEqual(await panel(page), [['Page 1 · Root sheet', ['U1.2 (OUT)', 'U2.1 (IN)']]]);
  await page.close();
});

test('search finds pins by name with their sheet, a jump frames the part in context, one toast at a time, double-click zooms', async () => {
  const { page, seen } = await open(browser, fileUrl(page0), SIZE);
  await page.keyboard.press('/');
  await page.fill('#q', 'in');
  const rows = await page.$$eval('#results .sres[data-kind="pin"]', (rs) => rs.map((r) => [r.querySelector('b').textContent, r.querySelector('.sd').textContent, r.getAttribute('data-sheet')]));
  assert.deepEqual(rows.sort(), [['U1.1', 'IN · SIG', '__root__'], ['U2.1', 'IN · /A', '__root__'],
                                 ['U3.1', 'IN · SIG', 'left.kicad_sch'], ['U4.1', 'IN · SIG', 'right.kicad_sch']]);
  await page.click('#results .sres[data-kind="pin"]:has(b:text-is("U4.1"))');
  await onSheet(page, 'right.kicad_sch', 'SIG');
  assert.equal(await page.$$eval('#svgbox .netpin', (els) => els.length), 1);
  // A part: framed with its surroundings, not at twelve times.
  await page.fill('#q', 'U2');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('sheetsel').value === '__root__');
  await framesAFifth(page, 'U2');

  await page.keyboard.press('Escape');
  await page.evaluate(() => { for (const t of ['one', 'two', 'three']) window.VexoSch.toast(t, 'info'); });
  assert.deepEqual(await page.$$eval('#toasts .toast', (ts) => ts.map((t) => t.textContent)), ['three']);

  await page.keyboard.press('f');
  const home = await viewBox(page);
  const hot = await page.locator('#svgbox .vexo-comp[data-ref="U1"]').boundingBox();
  const at = { x: hot.x + hot.width / 2, y: hot.y + hot.height / 2 };
  const pointUnder = () => page.evaluate(({ x, y }) => {
    const svg = document.querySelector('#svgbox svg');
    const p = new DOMPoint(x, y).matrixTransform(svg.getScreenCTM().inverse());
    return [p.x, p.y];
  }, at);
  const before = await pointUnder();
  await page.mouse.dblclick(at.x, at.y);
  await page.waitForFunction((w) => Number(document.querySelector('#svgbox svg').getAttribute('viewBox').split(/\s+/)[2]) < w * 0.6, home[2]);
  const zoomed = await viewBox(page);
  assert.ok(Math.abs(zoomed[2] - home[2] / 2) < 1e-6 * home[2], 'twice as close');
  const after = await pointUnder();
  assert.ok(Math.hypot(after[0] - before[0], after[1] - before[1]) < 0.5, 'the point stays under the pointer');
  assert.equal(await page.locator('#card.pinned').count(), 1, 'the double-click pinned the part once, not on and off');
  await page.keyboard.down('Shift');
  await page.mouse.dblclick(at.x, at.y);
  await page.keyboard.up('Shift');
  await page.waitForFunction((w) => Number(document.querySelector('#svgbox svg').getAttribute('viewBox').split(/\s+/)[2]) > w * 0.9, home[2]);
  assert.ok(Math.abs((await viewBox(page))[2] - home[2]) < 1e-6 * home[2], 'back out');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a page without a net index reads the sheets and pins from the drawings it holds', async () => {
  const { page, seen } = await open(browser, fileUrl(writePage(path.join(dir, 'bundle.html'), bundledRoot, bundle)), SIZE);
  const want = [['Root sheet', ['C1.1', 'U1.1 (VDD)']], ['Power', ['U2.1 (VIN)']]];
  await page.evaluate(() => window.VexoSch.openNet('+3V3'));
  assert.deepEqual(await panel(page), want, 'the shown sheet read from its elements, the other from its text');
  await page.keyboard.press('n');
  await onSheet(page, 'power.kicad_sch', '+3V3');
  assert.deepEqual(await panel(page), want, 'and the other way round');
  // An escaped name is matched decoded in the text of a sheet not on show.
  await page.keyboard.press('p');
  await onSheet(page, '__root__', '+3V3');
  await page.evaluate(() => window.VexoSch.openNet('/A&B'));
  assert.deepEqual(await panel(page), [['Power', ['R3.1', 'U2.3 (EN)']]]);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('serve: the panel lists the design\'s sheets and n walks them live', async () => {
  const port = await freePort();
  const serve = spawn(bin, ['serve', '--file', root, '--port', String(port)],
                      { env: { ...process.env, VEXO_TEST_PORT_FORWARD: '127.0.0.1:9' }, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await new Promise((ok, fail) => {
      let err = '';
      serve.stderr.on('data', (c) => { err += c; if (err.includes('serving on')) ok(); });
      serve.on('exit', (code) => fail(new Error(`serve exited ${code}: ${err}`)));
    });
    const { page, seen } = await open(browser, `http://127.0.0.1:${port}/`, SIZE);
    await followSig(page);
    assert.ok((await litCount(page)) > 0);
    assert.deepEqual(seen.errors.filter((e) => !e.startsWith('console: Failed to load resource')), []);
    await page.close();
  } finally {
    serve.kill();
  }
});
