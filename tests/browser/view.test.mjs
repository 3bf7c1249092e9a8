// The embedded page on its own: loading from file:// without any network,
// zooming, panning, fitting, the narrow-window rule and sheets without a
// drawing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, embed, fileUrl, open, viewBox, centreOf, examplesDir, writePage } from '../fixtures/browser/harness.mjs';

let browser, dir, example;

before(async () => {
  browser = await launch();
  dir = scratch();
  example = fileUrl(embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'top.html'), examplesDir));
});
after(() => browser.close());

const nextFrame = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

test('the embedded page works from file:// with no network and no errors', async () => {
  const { page, seen } = await open(browser, example);
  await page.mouse.move(300, 300);
  await page.waitForTimeout(200);
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file:')), []);
  assert.deepEqual(seen.errors, []);
  assert.equal(await page.evaluate(() => window.__EMBED__), true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('chrome')), false);
  assert.equal(await page.textContent('#stat'), '4 components');
  const svg = await page.$eval('#svgbox svg', (s) => [s.getAttribute('width'), s.getAttribute('height'), s.style.width, s.style.height]);
  assert.deepEqual(svg, [null, null, '100%', '100%']);
  assert.equal(await page.$eval('#svgbox', (b) => b.style.background), 'rgb(251, 251, 246)');
  await page.close();
});

test('wheel zoom keeps the point under the pointer and stops at 8x out and 1/200 in', async () => {
  const { page } = await open(browser, example);
  const home = await viewBox(page);
  const rect = await page.$eval('#svgbox svg', (s) => s.getBoundingClientRect().toJSON());
  const px = rect.left + rect.width * 0.3, py = rect.top + rect.height * 0.6;
  const under = (vb) => [vb[0] + (px - rect.left) / rect.width * vb[2], vb[1] + (py - rect.top) / rect.height * vb[3]];
  await page.mouse.move(px, py);

  await page.mouse.wheel(0, 100);
  await nextFrame(page);
  const out1 = await viewBox(page);
  near(out1[2], home[2] * 1.12, 1e-9, 'one notch out');
  near(out1[3] / out1[2], home[3] / home[2], 1e-9, 'aspect');
  under(out1).forEach((v, i) => near(v, under(home)[i], 1e-6, 'fixed point'));

  await page.mouse.wheel(0, -100);
  await nextFrame(page);
  near((await viewBox(page))[2], home[2] * 1.12 * 0.893, 1e-9, 'one notch in');

  for (let i = 0; i < 40; i++) await page.mouse.wheel(0, 100);
  await nextFrame(page);
  near((await viewBox(page))[2], home[2] * 8, 1e-9, 'widest view');
  for (let i = 0; i < 80; i++) await page.mouse.wheel(0, -100);
  await nextFrame(page);
  const inmost = await viewBox(page);
  near(inmost[2], home[2] / 200, 1e-9, 'narrowest view');
  under(inmost).forEach((v, i) => near(v, under(home)[i], 1e-6, 'fixed point after clamping'));

  await page.click('#fitbtn');
  assert.deepEqual(await viewBox(page), home);
  assert.equal(await page.textContent('#toasts .toast.info .tmsg'), 'Fit to view');
  await page.close();
});

test('a burst of wheel events writes the viewBox once per frame', async () => {
  const { page } = await open(browser, example);
  const writes = await page.evaluate(() => new Promise((ok) => {
    const svg = document.querySelector('#svgbox svg');
    let count = 0;
    new MutationObserver((m) => { count += m.length; }).observe(svg, { attributes: true, attributeFilter: ['viewBox'] });
    const r = svg.getBoundingClientRect();
    for (let i = 0; i < 30; i++) {
      svg.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 2 ? 100 : -100, clientX: r.left + 50, clientY: r.top + 50, bubbles: true, cancelable: true }));
    }
    const before = count;
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => ok([before, count]))));
  }));
  assert.deepEqual(writes, [0, 1]);
  await page.close();
});

test('dragging a wide sheet in a tall window pans equally in both axes', async () => {
  const { page } = await open(browser, example, { width: 500, height: 1000 });
  const hot = '.vexo-comp';
  const before = await page.locator(hot).first().boundingBox();
  // Pinned from outside: at this size a click on the part lands on a pin.
  await page.evaluate(() => VexoSch.runCmd({ action: 'highlight', arg: document.querySelector('.vexo-comp').getAttribute('data-ref') }));
  assert.equal(await page.locator('#card.pinned').isVisible(), true);
  // Grab an empty corner, away from the pinned card.
  await page.mouse.move(450, 950);
  await page.mouse.down();
  await page.mouse.move(410, 910, { steps: 4 });
  await page.mouse.move(370, 870, { steps: 4 });
  await page.mouse.up();
  await nextFrame(page);
  const moved = await page.locator(hot).first().boundingBox();
  near(moved.x - before.x, -80, 0.5, 'horizontal travel');
  near(moved.y - before.y, -80, 0.5, 'vertical travel');
  // A pan is not a click on the sheet: the pinned part stays pinned.
  assert.equal(await page.locator('#card.pinned').isVisible(), true);
  await page.close();
});

test('a narrow window hides the panels; a wide embed shows them without the header', async () => {
  const { page } = await open(browser, example, { width: 600, height: 700 });
  assert.equal(await page.locator('#side').isVisible(), false);
  assert.equal(await page.locator('#stat').isVisible(), false);
  assert.equal(await page.locator('header.app').isVisible(), false);
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('side')).display !== 'none');
  assert.equal(await page.locator('#stat').isVisible(), true);
  assert.equal(await page.locator('header.app').isVisible(), false);
  // The dropdown is shown (the example has child sheets), so the side panel sits below it.
  assert.equal(await page.$eval('#side', (s) => s.getBoundingClientRect().top), 52);
  await page.close();
});

test('a sheet without an svg element leaves the page empty without script errors', async () => {
  const file = writePage(path.join(dir, 'nosvg.html'), { svg: '<p>no drawing here</p>', meta: null });
  const { page, seen } = await open(browser, fileUrl(file), { waitSvg: false });
  await page.waitForFunction(() => window.__EMBED__ === true);
  await page.mouse.move(200, 200);
  await page.mouse.wheel(0, 100);
  await page.mouse.click(200, 200);
  await page.click('#fitbtn');
  await page.evaluate(() => { VexoSch.fit(); VexoSch.compHl('R1'); VexoSch.runCmd({ action: 'highlight', arg: 'R1' }); });
  assert.equal(await page.locator('#svgbox svg').count(), 0);
  assert.equal(await page.textContent('#svgbox'), 'no drawing here');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a tooltip shows after the pointer rests on a button and hides on a press', async () => {
  const { page } = await open(browser, example);
  await page.hover('#fitbtn');
  await page.waitForSelector('#tt.show', { timeout: 3000 });
  assert.equal(await page.textContent('#tt'), 'Zoom to fit the entire sheet');
  const tip = await page.$eval('#tt', (t) => t.getBoundingClientRect().toJSON());
  const vp = page.viewportSize();
  assert.ok(tip.left >= 8 && tip.right <= vp.width - 8 && tip.top >= 8 && tip.bottom <= vp.height - 8, JSON.stringify(tip));
  await page.mouse.down();
  assert.equal(await page.$eval('#tt', (t) => t.classList.contains('show')), false);
  await page.mouse.up();
  await page.close();
});

test('framing a part: at least 10 units, shaped like the window, never beyond the home view', async () => {
  const { page } = await open(browser, example, { width: 1000, height: 500 });
  await page.evaluate(() => VexoSch.mount(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 60"><g class="vexo-sheet"></g><g class="vexo-overlay"></g></svg>',
    { components: [{ reference: 'P', bbox: [50, 50, 50, 50] }, { reference: 'BIG', bbox: [0, 0, 90, 60] },
                   { reference: 'N', bbox: [1, null, 2, 3] }] }));
  const frameOn = async (ref) => {
    await page.evaluate((r) => window.postMessage({ vexoXprobe: true, ref: r }, '*'), ref);
    await page.waitForTimeout(100);
    return viewBox(page);
  };
  const rect = await page.$eval('#svgbox svg', (s) => s.getBoundingClientRect().toJSON());
  const aspect = rect.width / rect.height;
  const small = await frameOn('P');
  [50 - 5 * aspect, 45, 10 * aspect, 10].forEach((v, i) => near(small[i], v, 1e-9, 'zero-size box'));
  assert.deepEqual(await frameOn('BIG'), [-5, 0, 100, 60]);
  assert.deepEqual(await frameOn('N'), [-5, 0, 100, 60], 'a box with a missing number leaves the view');
  await page.close();
});

test('fitting keeps the whole sheet clear of the component list, in any window shape', async () => {
  for (const [width, height] of [[1280, 800], [900, 1000], [1600, 500]]) {
    const { page } = await open(browser, example, { width, height });
    await page.mouse.wheel(0, -300);
    await page.click('#fitbtn');
    const [sheet, side, box] = await Promise.all(['#svgbox .vexo-sheet-bg', '#side', '#svgbox svg']
      .map((s) => page.$eval(s, (n) => n.getBoundingClientRect().toJSON())));
    const what = `${width}x${height}`;
    assert.ok(sheet.right <= side.left - 11, `${what}: sheet ends at ${sheet.right}, panel starts at ${side.left}`);
    assert.ok(sheet.left >= box.left - 0.5 && sheet.top >= box.top - 0.5 && sheet.bottom <= box.bottom + 0.5, what);
    // As large as the free room allows: it touches the free room's sides or its top and bottom.
    const free = side.left - 12 - box.left;
    assert.ok(Math.abs(sheet.width - free) < 1 || Math.abs(sheet.height - box.height) < 1, `${what}: ${JSON.stringify(sheet)}`);
    await page.close();
  }
});
