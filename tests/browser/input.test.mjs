// Keys, keyboard reach and touch (through the protocol's touch emulation).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open, viewBox, watch } from '../fixtures/browser/harness.mjs';
import { root, bundle } from '../fixtures/browser/design.mjs';

let browser, url;

before(async () => {
  browser = await launch();
  url = fileUrl(writePage(path.join(scratch(), 'design.html'), root, bundle));
});
after(() => browser.close());

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const frame = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
const selection = (page) => page.evaluate(() => ({
  parts: [...new Set([...document.querySelectorAll('#svgbox .symhl')].map((n) => n.closest('[data-cref]').getAttribute('data-cref')))],
  pinned: document.querySelector('#card.pinned') !== null,
  card: document.getElementById('card').style.display === 'block',
  net: document.getElementById('netchip').hidden ? null : document.getElementById('netname').textContent,
}));

test('each key does its job and the "?" list names every one', async () => {
  const { page, seen } = await open(browser, url);
  const home = await viewBox(page);
  const press = async (key) => { await page.keyboard.press(key); await frame(page); return viewBox(page); };

  const zin = await press('+');
  near(zin[2], home[2] / 1.25, 1e-9, '+ zooms in');
  near(zin[0] + zin[2] / 2, home[0] + home[2] / 2, 1e-9, 'about the centre');
  near((await press('-'))[2], home[2], 1e-9, '- zooms out');
  const right = await press('ArrowRight');
  near(right[0] - home[0], home[2] * 0.1, 1e-9, 'right arrow pans a tenth');
  near((await press('ArrowDown'))[1] - home[1], home[3] * 0.1, 1e-9, 'down arrow');
  assert.deepEqual(await press('f'), home, 'f fits');

  await page.click('#svgbox .vexo-comp[data-ref="U1"]');
  await page.evaluate(() => VexoSch.lightNet('GND'));
  await page.keyboard.press('Escape');
  assert.deepEqual(await selection(page), { parts: [], pinned: false, card: false, net: null });

  await page.keyboard.press('?');
  const listed = await page.$$eval('#help kbd', (k) => k.map((n) => n.textContent));
  for (const key of ['F', '+', '−', '← ↑ → ↓', 'Esc', 'N / P', '?', 'L', 'B', 'T']) assert.ok(listed.includes(key), key);
  assert.ok(listed.some((k) => k.includes('Ctrl+F')) && listed.some((k) => k.startsWith('/')));
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#help').isVisible(), false, 'Esc closes the list first');

  // Typing in the search box is text, not commands.
  await page.keyboard.press('/');
  await page.keyboard.type('f+');
  assert.equal(await page.inputValue('#q'), 'f+');
  assert.deepEqual(await viewBox(page), home);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('parts, sheets and tools are reachable with Tab and Enter, with a visible focus', async () => {
  const { page } = await open(browser, url);
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    return { id: a.id, ref: a.getAttribute('data-ref'), outline: getComputedStyle(a).outlineStyle };
  });
  let f;
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press('Tab');
    f = await focused();
    if (f.ref) break;
  }
  assert.equal(f.ref, 'C1', 'the first row of the component list');
  assert.notEqual(f.outline, 'none', 'focus is visible');
  await page.keyboard.press('Enter');
  assert.deepEqual((await selection(page)).parts, ['C1']);
  assert.equal((await selection(page)).pinned, true);
  await page.keyboard.press('Enter');
  assert.equal((await selection(page)).pinned, false, 'Enter again unpins');

  await page.focus('#sheetsel');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'power.kicad_sch', 'the sheet dropdown works from the keyboard');
  await page.focus('#bombtn');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#bom').isVisible(), true);
  assert.notEqual((await focused()).outline, 'none');
  await page.close();
});

// Touch through the protocol, as a phone would send it.
async function touchPage() {
  const context = await browser.newContext({ viewport: { width: 900, height: 700 }, hasTouch: true });
  const page = await context.newPage();
  const seen = watch(page);
  await page.goto(url);
  await page.waitForSelector('#svgbox svg');
  const cdp = await context.newCDPSession(page);
  const send = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  return { page, seen, send, close: () => context.close() };
}

async function screenOf(page, x, y) {
  return page.evaluate(([sx, sy]) => {
    const svg = document.querySelector('#svgbox svg');
    const p = svg.createSVGPoint();
    p.x = sx; p.y = sy;
    const q = p.matrixTransform(svg.getScreenCTM());
    return [q.x, q.y];
  }, [x, y]);
}

test('touch: one finger pans, two pinch about their midpoint', async () => {
  const { page, seen, send, close } = await touchPage();
  const home = await viewBox(page);
  const rect = await page.$eval('#svgbox svg', (s) => s.getBoundingClientRect().toJSON());
  const upp = Math.max(home[2] / rect.width, home[3] / rect.height);
  await send('touchStart', [[400, 600]]);
  for (let i = 1; i <= 4; i++) await send('touchMove', [[400 - 15 * i, 600 - 10 * i]]);
  await send('touchEnd', []);
  await frame(page);
  const panned = await viewBox(page);
  near(panned[0] - home[0], 60 * upp, 1e-6, 'x');
  near(panned[1] - home[1], 40 * upp, 1e-6, 'y');
  assert.equal(panned[2], home[2], 'a pan does not zoom');
  assert.equal((await selection(page)).card, false, 'a pan is no tap');

  const mid = [450, 350];
  const under = (vb) => [vb[0] + (mid[0] - rect.left) / rect.width * vb[2], vb[1] + (mid[1] - rect.top) / rect.height * vb[3]];
  const before = under(panned);
  await send('touchStart', [[mid[0] - 50, mid[1]], [mid[0] + 50, mid[1]]]);
  for (let i = 1; i <= 5; i++) await send('touchMove', [[mid[0] - 50 - 10 * i, mid[1]], [mid[0] + 50 + 10 * i, mid[1]]]);
  await send('touchEnd', []);
  await frame(page);
  const pinched = await viewBox(page);
  near(pinched[2], panned[2] / 2, 1e-6, 'fingers twice as far apart halve the view');
  under(pinched).forEach((v, i) => near(v, before[i], 1e-6, 'the midpoint stays on its sheet point'));
  assert.deepEqual(seen.errors, []);
  await close();
});

test('touch: a tap shows the card, a long press pins it, a tap on a wire lights its net', async () => {
  const { page, send, close } = await touchPage();
  const c1 = await screenOf(page, 22, 90);
  await send('touchStart', [c1]);
  await send('touchEnd', []);
  assert.deepEqual(await selection(page), { parts: ['C1'], pinned: false, card: true, net: null });

  const u1 = await screenOf(page, 30, 40);
  await send('touchStart', [u1]);
  await page.waitForTimeout(700);
  await send('touchEnd', []);
  assert.deepEqual(await selection(page), { parts: ['U1'], pinned: true, card: true, net: null });

  // GND's wire below U1: the pinned card sits beside U1, over /TX.
  await send('touchStart', [await screenOf(page, 55.3, 100)]);
  await send('touchEnd', []);
  assert.equal((await selection(page)).net, 'GND');
  assert.equal((await selection(page)).pinned, true, 'lighting a net keeps the pinned part');
  await send('touchStart', [await screenOf(page, 5, 5)]);
  await send('touchEnd', []);
  assert.deepEqual(await selection(page), { parts: [], pinned: false, card: false, net: null });
  await close();
});
