// Child sheets: the dropdown and the sheet boxes mount bundled children in
// place and fall back to an address with "sheet" for children the page does
// not hold; real hierarchical designs and every corpus sheet load without a
// console error.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, embed, fileUrl, open, watch, bin, corpusDir, corpusKicadSheets, examplesDir } from '../fixtures/browser/harness.mjs';

let browser, dir, example;

before(async () => {
  browser = await launch();
  dir = scratch();
  example = fileUrl(embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'top.html'), examplesDir));
});
after(() => browser.close());

const listRefs = (page) => page.$$eval('#complist .crow', (rs) => rs.map((r) => r.getAttribute('data-ref')));
const designRefs = (page, key) => page.evaluate((k) => window.__DESIGN__.instances.find((i) => i.key === k).meta.components
  .map((c) => c.reference).sort((a, b) => a.localeCompare(b, undefined, { numeric: true })), key);
const lastToast = (page) => page.textContent('#toasts .toast:last-child .tmsg');

test('the dropdown lists the root and its children and mounts bundled sheets in place', async () => {
  const { page, seen } = await open(browser, example);
  const options = await page.$$eval('#sheetsel option', (os) => os.map((o) => [o.value, o.textContent, o.selected]));
  assert.deepEqual(options, [['__root__', 'Root', true], ['power.kicad_sch', 'Power', false], ['mcu.kicad_sch', 'MCU', false]]);
  assert.equal(await page.textContent('#crumb .sheetlbl'), 'Sheet');

  await page.selectOption('#sheetsel', 'power.kicad_sch');
  assert.equal(await lastToast(page), 'Sheet: Power');
  assert.deepEqual(await listRefs(page), await designRefs(page, 'power.kicad_sch'));
  assert.equal(await page.textContent('#hdr-name'), 'Power');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'power.kicad_sch');
  // The dropdown still offers the root's children while a child is shown.
  assert.equal(await page.locator('#sheetsel option').count(), 3);

  await page.selectOption('#sheetsel', '__root__');
  assert.equal(await lastToast(page), 'Sheet: Root sheet');
  assert.deepEqual(await listRefs(page), ['C1', 'D1', 'J1', 'R1']);
  assert.equal(page.url().split('#')[0], example, 'mounted in place, not navigated to');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('clicking a sheet box mounts that child in place', async () => {
  const { page, seen } = await open(browser, example);
  await page.click('#svgbox .vexo-sheet-link[data-sheet="mcu.kicad_sch"]');
  assert.equal(await lastToast(page), 'Sheet: MCU');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'mcu.kicad_sch');
  assert.deepEqual(await listRefs(page), await designRefs(page, 'mcu.kicad_sch'));
  const fill = await page.$eval('#svgbox .vexo-sheet-bg', (bg) => bg.getAttribute('fill'));
  assert.equal(await page.$eval('#svgbox', (b) => getComputedStyle(b).backgroundColor), fill === '#fbfbf6' ? 'rgb(251, 251, 246)' : fill);
  assert.equal(page.url().split('#')[0], example, 'mounted in place, not navigated to');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('with a sheet directory the children are in the page once, and links by file name still open them', async () => {
  const { page, seen } = await open(browser, example + '#sheet=mcu.kicad_sch');
  assert.deepEqual(await page.evaluate(() => Object.keys(window.__SHEETS__)), ['__root__']);
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'mcu.kicad_sch');
  assert.deepEqual(await listRefs(page), await designRefs(page, 'mcu.kicad_sch'));
  // A sheet path names the same instance.
  await page.goto(example + '#sheet=' + encodeURIComponent('/Power/'));
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === 'power.kicad_sch');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('without a sheet directory the page still holds every instance of the design', async () => {
  const bare = fileUrl(embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'bare.html')));
  const { page, seen } = await open(browser, bare + '?x=1');
  assert.deepEqual(await page.evaluate(() => Object.keys(window.__SHEETS__)), ['__root__']);
  await page.selectOption('#sheetsel', 'power.kicad_sch');
  assert.equal(await lastToast(page), 'Sheet: Power');
  await page.goBack();
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.click('#svgbox .vexo-sheet-link[data-sheet="mcu.kicad_sch"]');
  assert.equal(await lastToast(page), 'Sheet: MCU');
  assert.equal(new URL(page.url()).search, '?x=1', 'mounted in place, not navigated to');
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a real hierarchical design: every bundled child mounts without errors', async (t) => {
  const root = path.join(corpusDir, 'kicad', 'cynthion', 'cynthion.kicad_sch');
  if (!existsSync(root)) return t.skip('corpus not present');
  const out = path.join(dir, 'complex.html');
  const said = execFileSync(bin, ['embed', '--file', root, '--out', out, '--sheet-dir', path.dirname(root)]).toString();
  const { page, seen } = await open(browser, fileUrl(out));
  const children = await page.$$eval('#sheetsel option:not([disabled])', (os) => os.map((o) => o.value).filter((v) => v !== '__root__'));
  assert.ok(children.length > 0, 'the design has child sheets');
  const instances = await page.evaluate(() => window.__DESIGN__.instances.length);
  assert.match(said, new RegExp(`\\(\\d+ components, \\d+ child sheets bundled, ${instances} sheet instances\\)`));
  for (const key of children) {
    await page.selectOption('#sheetsel', key);
    assert.deepEqual(await listRefs(page), await designRefs(page, key), key);
    const first = page.locator('#svgbox .vexo-comp').first();
    if (await first.count()) {
      await first.hover({ force: true });
      assert.equal(await page.locator('#card').isVisible(), true, key);
    }
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

function corpusSheets() {
  const more = ['eagle', 'altium'].flatMap((sub) => {
    const d = path.join(corpusDir, sub);
    if (!existsSync(d)) return [];
    return execFileSync('find', [d, '-type', 'f', '(', '-name', '*.sch', '-o', '-name', '*.SchDoc', ')']).toString().split('\n').filter(Boolean).sort();
  });
  return [...corpusKicadSheets(), ...more];
}

test('no console errors on any corpus sheet', async (t) => {
  const files = corpusSheets();
  if (!files.length) return t.skip('corpus not present');
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const seen = watch(page);
  for (const [i, file] of files.entries()) {
    const out = embed(file, path.join(dir, `corpus-${i}.html`), path.dirname(file));
    seen.errors.length = 0;
    await page.goto(fileUrl(out));
    await page.waitForSelector('#svgbox svg');
    const hot = page.locator('#svgbox .vexo-comp');
    const n = Math.min(await hot.count(), 3);
    for (let k = 0; k < n; k++) await hot.nth(k).hover({ force: true });
    if (n) await hot.first().click({ force: true });
    await page.mouse.wheel(0, -100);
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(ok)));
    assert.deepEqual(seen.errors, [], path.relative(corpusDir, file));
  }
  await page.close();
});
