// Nets and whole parts on a drawing marked like the full drawings: a click on
// a wire, junction, label or pin lights its whole net, on every sheet the
// user opens while it is lit; a pinned card lists pins and lights their nets;
// hovering a part recolours its body, pins and fields.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open } from '../fixtures/browser/harness.mjs';
import { root, bundle } from '../fixtures/browser/design.mjs';

let browser, page0;

before(async () => {
  browser = await launch();
  page0 = fileUrl(writePage(path.join(scratch(), 'design.html'), root, bundle));
});
after(() => browser.close());

// The net names of the lit elements, and how many are lit.
const lit = (page) => page.evaluate(() => {
  const els = [...document.querySelectorAll('#svgbox .nethl')];
  return { nets: [...new Set(els.map((e) => e.getAttribute('data-net')))], count: els.length };
});
const markedCount = (page, net) => page.$$eval('#svgbox .vexo-sheet [data-net]', (els, n) => els.filter((e) => e.getAttribute('data-net') === n).length, net);

// Window position of a sheet point.
async function at(page, x, y) {
  return page.evaluate(([sx, sy]) => {
    const svg = document.querySelector('#svgbox svg');
    const p = svg.createSVGPoint();
    p.x = sx; p.y = sy;
    const q = p.matrixTransform(svg.getScreenCTM());
    return { x: q.x, y: q.y };
  }, [x, y]);
}
async function clickSheet(page, x, y) {
  const p = await at(page, x, y);
  await page.mouse.click(p.x, p.y);
}

test('a wire, a junction, a label, a pin and a power symbol each light their whole net', async () => {
  const { page, seen } = await open(browser, page0);
  const cases = [
    ['wire, just beside it', [70, 35.4], '/TX'],
    ['junction', [60, 35], '/TX'],
    ['label text', [63, 32.6], '/TX'],
    ['pin of a part, under its hotspot', [42, 25], '+3V3'],
    ['power symbol', [60, 10.5], '+3V3'],
    ['power flag drawn as a part', [55, 110.5], 'GND'],
  ];
  for (const [what, [x, y], net] of cases) {
    await clickSheet(page, 5, 5);
    await clickSheet(page, x, y);
    assert.deepEqual(await lit(page), { nets: [net], count: await markedCount(page, net) }, what);
    assert.equal(await page.textContent('#netname'), net, what);
    assert.equal(await page.locator('#card.pinned').count(), 0, `${what}: no part is pinned by a net click`);
  }
  // Lit elements take the net colour, whatever their own.
  const colour = await page.$eval('#svgbox .nethl path', (p) => getComputedStyle(p).stroke);
  assert.notEqual(colour, 'rgb(132, 0, 0)');
  // Empty sheet clears the net; so does the chip's button.
  await clickSheet(page, 5, 5);
  assert.deepEqual(await lit(page), { nets: [], count: 0 });
  assert.equal(await page.locator('#netchip').isVisible(), false);
  await clickSheet(page, 60, 35);
  await page.click('#netclear');
  assert.deepEqual(await lit(page), { nets: [], count: 0 });
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a net lit on the root stays lit on the child and back; a net the sheet lacks lights nothing there', async () => {
  const { page } = await open(browser, page0);
  await clickSheet(page, 42, 25);
  assert.deepEqual((await lit(page)).nets, ['+3V3']);
  await page.selectOption('#sheetsel', 'power.kicad_sch');
  assert.deepEqual(await lit(page), { nets: ['+3V3'], count: await markedCount(page, '+3V3') });
  assert.ok((await lit(page)).count >= 3, 'pin, wire and label on the child');
  await page.selectOption('#sheetsel', '__root__');
  assert.deepEqual((await lit(page)).nets, ['+3V3']);

  await clickSheet(page, 70, 35.4);
  await page.click('#svgbox .vexo-sheet-link', { position: { x: 30, y: 30 } });
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'power.kicad_sch');
  assert.deepEqual(await lit(page), { nets: [], count: 0 });
  assert.equal(await page.textContent('#netname'), '/TX', 'still the lit net');
  await page.selectOption('#sheetsel', '__root__');
  assert.deepEqual((await lit(page)).nets, ['/TX']);
  await page.close();
});

test('the pinned card lists pins with names and nets; a net there lights it', async () => {
  const { page } = await open(browser, page0);
  await clickSheet(page, 30, 40);
  assert.equal(await page.locator('#card.pinned').isVisible(), true);
  const pins = await page.$$eval('#card .ci-pin', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(pins, [['1', 'VDD', '+3V3'], ['2', 'TX', '/TX'], ['3', 'GND', 'GND']]);
  await page.click('#card .ci-pin[data-pin="3"] .ci-net');
  assert.deepEqual((await lit(page)).nets, ['GND']);
  assert.equal(await page.locator('#card.pinned').isVisible(), true, 'the part stays pinned');
  // An unconnected pin shows no net; hovering shows no pin list.
  await clickSheet(page, 85, 77);
  assert.deepEqual(await page.$$eval('#card .ci-pin', (rows) => rows.map((r) => r.lastChild.textContent)), ['GND', '—']);
  await clickSheet(page, 5, 5);
  const c1 = await at(page, 22, 90);
  await page.mouse.move(c1.x, c1.y);
  assert.equal(await page.textContent('#card .ci-ref'), 'C1');
  assert.equal(await page.locator('#card .ci-pin').count(), 0);
  await page.close();
});

test('hovering a part recolours its body, pins and fields, and nothing else', async () => {
  const { page } = await open(browser, page0);
  const paint = () => page.evaluate(() => {
    const g = document.querySelector('#svgbox g[data-cref="U1"]');
    const css = (n) => getComputedStyle(n);
    return {
      body: css(g.querySelector(':scope > path')).fill,
      field: css(g.querySelector(':scope > text')).fill,
      pin: css(g.querySelector('[data-pin] path')).stroke,
      pinName: css(g.querySelector('[data-pin] text')).fill,
      other: css(document.querySelector('#svgbox g[data-cref="R1"] > text')).fill,
    };
  });
  const before = await paint();
  const u1 = await at(page, 30, 40);
  await page.mouse.move(u1.x, u1.y);
  const after = await paint();
  for (const k of ['body', 'field', 'pin', 'pinName']) assert.notEqual(after[k], before[k], k);
  assert.equal(after.field, after.pin, 'fields and pins share the highlight colour');
  assert.equal(after.other, before.other);
  await page.close();
});
