// Hover, pin, the component list, the card, toasts, the VexoSch API and the
// cross-probe messages exchanged with a parent frame; and that no text of a
// hostile schematic becomes markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, embed, fileUrl, open, centreOf, examplesDir, fixturesDir } from '../fixtures/browser/harness.mjs';

let browser, dir, example;

before(async () => {
  browser = await launch();
  dir = scratch();
  example = fileUrl(embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'top.html'), examplesDir));
});
after(() => browser.close());

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const hotspot = (ref) => `#svgbox .vexo-comp[data-ref="${ref}"]`;

// What the page shows of a selection: highlighted strokes, selected rows, card.
function selection(page) {
  return page.evaluate(() => {
    const card = document.getElementById('card');
    const refs = (sel) => [...new Set([...document.querySelectorAll(sel)].map((n) => n.closest('[data-cref]').getAttribute('data-cref')))];
    return {
      strokes: refs('.vexo-sheet .symhl'),
      rows: [...document.querySelectorAll('#complist .crow.sel')].map((r) => r.getAttribute('data-ref')),
      card: card.style.display === 'block' ? card.querySelector('.ci-ref').textContent : null,
      pinned: card.classList.contains('pinned'),
      brief: card.classList.contains('brief'),
    };
  });
}

async function emptySpot(page) {
  const box = await page.locator('#svgbox svg').boundingBox();
  return { x: box.x + 5, y: box.y + box.height - 5 };
}

// The area, in square pixels, of the card lying over the part's hotspot.
const cardOverPart = (page, ref) => page.evaluate((r) => {
  const a = document.getElementById('card').getBoundingClientRect();
  const b = document.querySelector(`#svgbox .vexo-comp[data-ref="${r}"]`).getBoundingClientRect();
  return Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
}, ref);

test('hover highlights the strokes, marks the row and shows the card; leaving clears', async () => {
  const { page } = await open(browser, example);
  const j1 = await centreOf(page, hotspot('J1'));
  await page.mouse.move(j1.x, j1.y);
  assert.deepEqual(await selection(page), { strokes: ['J1'], rows: ['J1'], card: 'J1', pinned: false, brief: false });
  assert.ok(await page.locator('.vexo-sheet [data-cref="J1"]').count() > 0);
  assert.equal(await page.textContent('#card .ci-val'), 'VIN 5V');
  const first = await page.$eval('#card', (c) => [c.style.left, c.style.top]);
  assert.equal(await cardOverPart(page, 'J1'), 0, 'the card sits beside the part');
  await page.mouse.move(j1.x + 1, j1.y + 1);
  assert.deepEqual(await page.$eval('#card', (c) => [c.style.left, c.style.top]), first, 'and stays there while the pointer moves over it');

  const empty = await emptySpot(page);
  await page.mouse.move(empty.x, empty.y);
  assert.deepEqual(await selection(page), { strokes: [], rows: [], card: null, pinned: false, brief: false });
  await page.close();
});

test('a click pins the part, hover is then ignored, a second click unpins', async () => {
  const { page } = await open(browser, example);
  const j1 = await centreOf(page, hotspot('J1'));
  const r1 = await centreOf(page, hotspot('R1'));
  await page.mouse.click(j1.x, j1.y);
  assert.deepEqual(await selection(page), { strokes: ['J1'], rows: ['J1'], card: 'J1', pinned: true, brief: false });
  await page.mouse.move(r1.x, r1.y);
  assert.deepEqual((await selection(page)).strokes, ['J1']);
  await page.mouse.click(j1.x, j1.y);
  assert.deepEqual(await selection(page), { strokes: [], rows: [], card: null, pinned: false, brief: false });

  // A click on empty sheet unpins too.
  await page.mouse.click(r1.x, r1.y);
  assert.equal((await selection(page)).pinned, true);
  const empty = await emptySpot(page);
  await page.mouse.click(empty.x, empty.y);
  assert.deepEqual(await selection(page), { strokes: [], rows: [], card: null, pinned: false, brief: false });
  await page.close();
});

test('the list is sorted by number, rows highlight on hover and toggle the pin on click', async () => {
  const { page } = await open(browser, example);
  const rows = await page.$$eval('#complist .crow', (rs) => rs.map((r) => [r.getAttribute('data-ref'), r.textContent]));
  assert.deepEqual(rows.map((r) => r[0]), ['C1', 'D1', 'J1', 'R1']);
  assert.equal(rows[2][1], 'J1 VIN 5V');
  await page.hover('#complist .crow[data-ref="D1"]');
  assert.deepEqual((await selection(page)).strokes, ['D1']);
  await page.click('#complist .crow[data-ref="D1"]');
  const pinned = await selection(page);
  assert.deepEqual([pinned.card, pinned.pinned], ['D1', true]);
  assert.equal(await cardOverPart(page, 'D1'), 0, 'the pinned card sits beside its part');
  await page.click('#complist .crow[data-ref="D1"]');
  assert.equal((await selection(page)).card, null);
  await page.close();
});

test('at 620 px and below the hover card is brief and a click shows the full card', async () => {
  const { page } = await open(browser, example, { width: 620, height: 700 });
  const j1 = await centreOf(page, hotspot('J1'));
  await page.mouse.move(j1.x, j1.y);
  const brief = await selection(page);
  assert.deepEqual([brief.card, brief.brief], ['J1', true]);
  assert.equal(await page.textContent('#ci-mpn'), 'VIN 5V');
  assert.equal(await page.locator('#card .ci-val').count(), 0);
  await page.mouse.click(j1.x, j1.y);
  const full = await selection(page);
  assert.deepEqual([full.brief, full.pinned], [false, true]);
  assert.equal(await page.textContent('#card .ci-val'), 'VIN 5V');
  await page.close();
});

test('a reference holding a quote or a backslash still highlights its strokes', async () => {
  const { page, seen } = await open(browser, example);
  const refs = ['Q"1', 'Q\\2', 'Q"\\]3'];
  await page.evaluate((refs) => {
    const esc = (t) => t.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
    const body = refs.map((r, i) => `<g data-cref="${esc(r)}"><line x1="${i * 10}" y1="0" x2="${i * 10 + 5}" y2="5" stroke="#840000"/></g>` +
      `<rect data-cref="${esc(r)}" x="${i * 10}" y="6" width="5" height="2" fill="none" stroke="#840000"/>`).join('');
    const hot = refs.map((r, i) => `<rect class="vexo-comp" x="${i * 10}" y="0" width="5" height="8" data-ref="${esc(r)}" fill="transparent"/>`).join('');
    VexoSch.mount(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="-2 -2 34 12"><g class="vexo-sheet">${body}</g><g class="vexo-overlay">${hot}</g></svg>`,
      { components: refs.map((r) => ({ reference: r, value: 'x' })) });
  }, refs);
  for (const ref of refs) {
    await page.evaluate((r) => VexoSch.compHl(r), ref);
    const lit = await page.$$eval('.vexo-sheet .symhl', (ns) => ns.map((n) => n.getAttribute('data-cref')));
    assert.deepEqual(lit, [ref, ref], ref);
    assert.deepEqual((await selection(page)).rows, [ref]);
  }
  const width = await page.$eval('.vexo-sheet g.symhl line', (l) => getComputedStyle(l).strokeWidth);
  assert.equal(width, '0.28px');
  const third = await centreOf(page, '.vexo-comp >> nth=2');
  await page.mouse.click(third.x, third.y);
  assert.equal(await page.textContent('#card .ci-ref'), refs[2]);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('no field of a hostile schematic becomes markup or script', async () => {
  const file = embed(path.join(fixturesDir, 'hostile.kicad_sch'), path.join(dir, 'hostile.html'), fixturesDir);
  const { page, seen } = await open(browser, fileUrl(file));
  const hostileRef = 'R<b>1</b>\\';
  for (const ref of [hostileRef, 'R2']) {
    await page.click(`#complist .crow[data-ref="${ref.replace(/\\/g, '\\\\')}"]`);
    assert.equal(await page.textContent('#card .ci-ref'), ref);
    assert.equal(await page.locator('#card b, #card i, #card img, #card svg, #card script').count(), 0);
    await page.click(`#complist .crow[data-ref="${ref.replace(/\\/g, '\\\\')}"]`);
  }
  await page.click(`#complist .crow[data-ref="R<b>1</b>\\\\"]`);
  assert.equal(await page.textContent('#card .ci-val'), '</script><script>window.__pwned=1</script>');
  assert.equal(await page.textContent('#card .ci-desc'), '<img src=x onerror=window.__pwned=2>');
  assert.equal(await page.textContent('#card .ci-row .ci-v'), '<i>fp</i>');
  assert.equal(await page.$eval('#card .ci-ds', (a) => a.getAttribute('href')), null, 'no javascript: link');
  await page.click('#card .ci-ds');
  assert.deepEqual(await selection(page).then((s) => s.strokes), [hostileRef]);
  assert.equal(await page.$eval('#sheetsel option:nth-child(2)', (o) => o.textContent), '<img src=x onerror=window.__pwned=4>');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('body img, #complist b b, #svgbox script').count(), 0);
  assert.equal(await page.locator('body > script').count(), 3, 'only the scripts embed writes: data, design, viewer');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a hostile drawing beside the schematic runs no code and keeps its strokes', async () => {
  const sch = path.join(dir, 'drawn.kicad_sch');
  writeFileSync(sch, readFileSync(path.join(examplesDir, 'mcu.kicad_sch')));
  writeFileSync(sch + '.base.svg', '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1">' +
    '<g style="stroke:#840000"><path d="M 0 0 L 10 10"/></g>' +
    '<image href="missing.png" onerror="window.__pwned=2"/><script>window.__pwned=3</script>' +
    '<a href=" javascript:window.__pwned=4"><rect x="1" y="1" width="5" height="5"/></a>' +
    '<set attributeName="onmouseover" to="window.__pwned=5"/>' +
    '<foreignObject><iframe srcdoc="&lt;script&gt;parent.__pwned=6&lt;/script&gt;"></iframe></foreignObject></svg>');
  const file = embed(sch, path.join(dir, 'drawn.html'));
  const { page, seen } = await open(browser, fileUrl(file));
  const a = await centreOf(page, '#svgbox .vexo-sheet a rect');
  await page.mouse.move(a.x, a.y);
  await page.mouse.click(a.x, a.y);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#svgbox .vexo-sheet path').count(), 1, 'the drawing is kept');
  assert.equal(await page.locator('#svgbox script, #svgbox set, #svgbox foreignObject, #svgbox iframe').count(), 0);
  assert.equal(await page.$eval('#svgbox .vexo-sheet a', (el) => el.getAttribute('href')), null);
  assert.equal(await page.$eval('#svgbox image', (el) => el.getAttribute('onerror')), null);
  assert.deepEqual(seen.errors.filter((e) => !e.includes('missing.png') && !e.includes('ERR_FILE_NOT_FOUND')), []);
  await page.close();
});

test('toasts: one at a time, the newest wins, an error toast stays until clicked', async () => {
  const page = await browser.newPage();
  await page.clock.install();
  await page.goto(example);
  await page.waitForSelector('#svgbox svg');
  await page.evaluate(() => {
    VexoSch.toast('stays', 'error');
    for (const m of ['one', 'two', 'three']) VexoSch.toast(m, 'success');
    VexoSch.toast('', 'info');
  });
  const texts = () => page.$$eval('#toasts .toast:not(.out) .tmsg', (ts) => ts.map((t) => t.textContent));
  assert.deepEqual(await texts(), ['three']);
  await page.evaluate(() => VexoSch.toast('five'));
  assert.deepEqual(await texts(), ['five']);
  assert.equal(await page.$eval('#toasts .toast:last-child', (t) => t.className), 'toast info');
  await page.clock.runFor(4300);
  assert.equal(await page.locator('#toasts .toast').count(), 0, 'an info toast goes by itself');

  await page.evaluate(() => VexoSch.toast('bad', 'error'));
  await page.clock.runFor(4300);
  assert.deepEqual(await page.$$eval('#toasts .toast .tmsg', (ts) => ts.map((t) => t.textContent)), ['bad']);
  await page.click('#toasts .toast.error');
  await page.clock.runFor(300);
  assert.equal(await page.locator('#toasts .toast').count(), 0);
  await page.close();
});

test('VexoSch drive-commands: highlight, clear, fit, toast and sheet', async () => {
  const { page, seen } = await open(browser, example);
  await page.evaluate(() => VexoSch.runCmd({ action: 'highlight', arg: 'R1' }));
  assert.deepEqual(await selection(page), { strokes: ['R1'], rows: ['R1'], card: 'R1', pinned: true, brief: false });
  assert.equal(await page.textContent('#toasts .toast:last-child .tmsg'), 'Highlight R1');
  await page.evaluate(() => VexoSch.runCmd({ action: 'clear' }));
  assert.equal((await selection(page)).card, null);

  const home = await page.$eval('#svgbox svg', (s) => s.getAttribute('viewBox'));
  await page.mouse.move(400, 400);
  await page.mouse.wheel(0, 300);
  await page.evaluate(() => VexoSch.runCmd({ action: 'fit' }));
  assert.equal(await page.$eval('#svgbox svg', (s) => s.getAttribute('viewBox')), home, 'back to the fitted view of the start');

  const before = await page.locator('#toasts .toast').count();
  await page.evaluate(() => { VexoSch.runCmd({ action: 'toast' }); VexoSch.runCmd({ action: 'nope', arg: 'x' }); VexoSch.runCmd({}); });
  assert.equal(await page.locator('#toasts .toast').count(), before);
  await page.evaluate(() => VexoSch.runCmd({ action: 'toast', arg: 'hello', type: 'success' }));
  assert.equal(await page.textContent('#toasts .toast.success:last-child .tmsg'), 'hello');

  await page.evaluate(() => VexoSch.runCmd({ action: 'sheet', arg: 'power.kicad_sch' }));
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'power.kicad_sch');
  assert.equal(page.url().split('#')[0], example);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('inside a frame: one select message per pin, one clear per unpin, none from the list', async () => {
  const host = path.join(dir, 'host.html');
  writeFileSync(host, `<!doctype html><body style="margin:0"><script>window.msgs = [];
    addEventListener('message', (e) => msgs.push(e.data));</script>
    <iframe id="f" src="top.html" style="border:0;width:1000px;height:700px"></iframe></body>`);
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  await page.goto(fileUrl(host));
  const frame = page.frameLocator('#f');
  await frame.locator('#svgbox svg').waitFor();
  const msgs = () => page.evaluate(() => window.msgs);
  const j1 = await frame.locator(hotspot('J1')).boundingBox();
  await page.mouse.click(j1.x + j1.width / 2, j1.y + j1.height / 2);
  await page.waitForFunction(() => window.msgs.length === 1);
  await page.mouse.click(j1.x + j1.width / 2, j1.y + j1.height / 2);
  await page.waitForFunction(() => window.msgs.length === 2);
  await frame.locator('#complist .crow[data-ref="R1"]').click();
  await frame.locator('#complist .crow[data-ref="R1"]').click();
  await page.waitForTimeout(200);
  assert.deepEqual(await msgs(), [{ vexoXprobe: true, ref: 'J1' }, { vexoXprobe: true, clear: true }]);

  // Incoming: a part of a child sheet mounts that sheet, pins and frames it, answers nothing.
  const child = await frame.locator('body').evaluate(() => {
    const children = window.__DESIGN__.instances.filter((i) => i.key !== '__root__').sort((a, b) => (a.key < b.key ? -1 : 1));
    const comp = children[0].meta.components[0];
    return { key: children[0].key, ref: comp.reference, bbox: comp.bbox };
  });
  await page.evaluate((ref) => document.getElementById('f').contentWindow.postMessage({ vexoXprobe: true, ref }, '*'), child.ref);
  await frame.locator(`.vexo-sheet .symhl`).first().waitFor();
  assert.equal(await frame.locator('#sheetsel').inputValue(), child.key);
  assert.equal(await frame.locator('#card').isVisible(), false);
  const vb = await frame.locator('#svgbox svg').getAttribute('viewBox');
  await page.evaluate(() => document.getElementById('f').contentWindow.postMessage({ vexoXprobe: true, clear: true }, '*'));
  await frame.locator('.vexo-sheet .symhl').first().waitFor({ state: 'detached' });
  const [x, y, w, h] = vb.split(' ').map(Number);
  near(x + w / 2, (child.bbox[0] + child.bbox[2]) / 2, 1e-6, 'framed on the part, x');
  near(y + h / 2, (child.bbox[1] + child.bbox[3]) / 2, 1e-6, 'framed on the part, y');
  assert.equal((await msgs()).length, 2);
  await page.close();
});
