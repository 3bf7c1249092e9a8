// The bill of materials as an assembler uses it at 1600x1000: sorting by a
// header, choosing columns, grouping or a line per part, the filter box and
// do-not-populate lines; a row walking through its placements across
// sheets; placed ticks kept in the address and in local storage; the panel
// resized, folded and closed with the fitted view leaving room for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open, viewBox } from '../fixtures/browser/harness.mjs';
import { root, child, POWER_LINK } from '../fixtures/browser/design.mjs';

let browser, url;
const DESK = { width: 1600, height: 1000 };

// The fixture's design with R2 not fitted and a description on U1, so the
// design offers a Description column.
function design() {
  const top = JSON.parse(JSON.stringify(root));
  for (const c of top.meta.components) {
    if (c.reference === 'R2') c.dnp = true;
    if (c.reference === 'U1') c.description = 'MCU';
  }
  return { top, bundle: { __root__: top, [POWER_LINK.file]: child } };
}

before(async () => {
  browser = await launch();
  const { top, bundle } = design();
  url = fileUrl(writePage(path.join(scratch(), 'bom.html'), top, bundle));
});
after(() => browser.close());

const refsShown = (page) => page.$$eval('#bomtable tbody tr', (rs) => rs.filter((r) => !r.hidden).map((r) => r.getAttribute('data-refs')));
const heads = (page) => page.$$eval('#bomtable thead th[data-col]', (ths) => ths.map((t) => t.textContent));
const lit = (page) => page.evaluate(() => [...new Set([...document.querySelectorAll('#svgbox .symhl')]
  .map((n) => n.closest('[data-cref]').getAttribute('data-cref')))].sort());

async function openBom(page) {
  await page.click('#bombtn');
  await page.waitForSelector('#bom:not([hidden])');
}

test('columns sort, come from the design, group or not, and filter; DNP lines are shown and filterable', async () => {
  const { page, seen } = await open(browser, url, DESK);
  await openBom(page);
  assert.deepEqual(await refsShown(page), ['C1', 'R1,R3', 'R2', 'U1', 'U2']);
  assert.deepEqual(await page.$eval('#bomtable tr[data-refs="R2"]', (r) => [r.classList.contains('dnp'), r.cells[8].textContent]), [true, 'DNP']);

  // Value: numbers inside compare as numbers; a second click reverses.
  await page.click('#bomtable th[data-col="value"] .bom-sort');
  assert.deepEqual(await refsShown(page), ['R1,R3', 'R2', 'C1', 'U2', 'U1']);
  assert.equal(await page.getAttribute('#bomtable th[data-col="value"]', 'aria-sort'), 'ascending');
  await page.click('#bomtable th[data-col="value"] .bom-sort');
  assert.deepEqual(await refsShown(page), ['U1', 'U2', 'C1', 'R1,R3', 'R2']);
  await page.click('#bomtable th[data-col="qty"] .bom-sort');
  assert.equal((await refsShown(page))[4], 'R1,R3', 'quantity sorts as a number');

  // The design's fields are the choice: U1's description offers a column.
  assert.deepEqual(await heads(page), ['Qty', 'References', 'Value', 'Footprint', 'Manufacturer', 'MPN', 'LCSC', 'DNP']);
  await page.click('.bom-cols summary');
  assert.deepEqual(await page.$$eval('#bomcols input', (i) => i.map((x) => x.value)),
                   ['qty', 'refs', 'value', 'footprint', 'manufacturer', 'mpn', 'lcsc', 'description', 'dnp']);
  await page.check('#bomcols input[value="description"]');
  await page.uncheck('#bomcols input[value="footprint"]');
  assert.deepEqual(await heads(page), ['Qty', 'References', 'Value', 'Manufacturer', 'MPN', 'LCSC', 'Description', 'DNP']);
  assert.equal(await page.$eval('#bomtable tr[data-refs="U1"]', (r) => r.cells[7].textContent), 'MCU');

  await page.selectOption('#bomgroup', 'none');
  assert.deepEqual((await refsShown(page)).sort(), ['C1', 'R1', 'R2', 'R3', 'U1', 'U2']);
  await page.selectOption('#bomgroup', 'vf');

  const cases = [['dnp', ['R2']], ['stm', ['U1']], ['0402', ['C1', 'R1,R3', 'R2']], ['', ['C1', 'R1,R3', 'R2', 'U1', 'U2']]];
  for (const [q, want] of cases) {
    await page.fill('#bomfilter', q);
    assert.deepEqual((await refsShown(page)).sort(), want, `filter "${q}"`);
  }
  await page.click('#bomdnp');
  assert.deepEqual((await refsShown(page)).sort(), ['C1', 'R1,R3', 'U1', 'U2']);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('a row walks through each placement of its parts, across sheets, framing it above the panel', async () => {
  const { page, seen } = await open(browser, url, DESK);
  await openBom(page);
  const row = '#bomtable tr[data-refs="R1,R3"]';
  const steps = [['__root__', ['R1'], 'R1 · 1/2 · Root sheet'], [POWER_LINK.file, ['R3'], 'R3 · 2/2 · Power'],
                 ['__root__', ['R1'], 'R1 · 1/2 · Root sheet']];
  for (const [sheet, parts, said] of steps) {
    await page.click(row);
    assert.equal(await page.$eval('#sheetsel', (s) => s.value), sheet);
    assert.deepEqual(await lit(page), parts);
    assert.equal(await page.textContent('#bomwalk'), said);
    assert.equal(await page.locator(row + '.sel').count(), 1);
    // The part is on screen, above the panel.
    const hot = await page.locator(`#svgbox .vexo-comp[data-ref="${parts[0]}"]`).boundingBox();
    const bom = await page.locator('#bom').boundingBox();
    assert.ok(hot.y > 0 && hot.y + hot.height < bom.y, `${parts[0]} at ${JSON.stringify(hot)}, BOM from ${bom.y}`);
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('placed ticks live in the address and in local storage; an address naming ticks wins', async () => {
  // One profile, so the pages share local storage.
  const context = await browser.newContext({ viewport: DESK });
  const visit = async (address) => {
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForSelector('#svgbox svg');
    await openBom(page);
    return page;
  };
  const page = await visit(url);
  assert.equal(await page.textContent('#bomplaced'), '0/6 placed');
  await page.check('#bomtable tr[data-refs="R1,R3"] .bom-tick');
  // Ticking is not a walk.
  assert.equal(await page.textContent('#bomwalk'), '');
  assert.equal(await page.textContent('#bomplaced'), '2/6 placed');
  assert.ok(await page.$eval('#bomtable tr[data-refs="R1,R3"]', (r) => r.classList.contains('placed')));
  await page.waitForFunction(() => new URLSearchParams(location.hash.slice(1)).get('placed') === 'R1,R3');
  const address = page.url();
  await page.close();

  // Local storage alone (an address without ticks).
  const again = await visit(url);
  assert.equal(await again.textContent('#bomplaced'), '2/6 placed');
  // An address naming R1 alone: the line's box is half ticked.
  await again.evaluate(() => { location.hash = 'placed=R1'; });
  await again.waitForFunction(() => document.querySelector('#bomplaced').textContent === '1/6 placed');
  assert.deepEqual(await again.$eval('#bomtable tr[data-refs="R1,R3"] .bom-tick', (t) => [t.checked, t.indeterminate]), [false, true]);
  await again.close();

  // The copied address restores the ticks it names, over the stored ones.
  const linked = await visit(address);
  assert.equal(await linked.textContent('#bomplaced'), '2/6 placed');
  await context.close();
});

// The drawing's box on screen, and the BOM's.
const layout = (page) => page.evaluate(() => {
  const sheet = document.querySelector('#svgbox .vexo-sheet-bg').getBoundingClientRect();
  const bom = document.getElementById('bom');
  return { sheetTop: sheet.top, sheetBottom: sheet.bottom, sheetH: sheet.height, bomTop: bom.hidden ? null : bom.getBoundingClientRect().top };
});

test('the panel resizes from its edge, folds and closes; the fit leaves room for it', async () => {
  // A sheet as tall as the window needs the room.
  const { page, seen } = await open(browser, url, { width: 1600, height: 700 });
  const full = await layout(page);
  await openBom(page);
  let now = await layout(page);
  assert.ok(now.sheetBottom <= now.bomTop, `fitted above the BOM: ${JSON.stringify(now)}`);
  assert.ok(now.sheetH < full.sheetH);

  const grip = await page.locator('#bomgrip').boundingBox();
  const bomBefore = await page.locator('#bom').boundingBox();
  await page.mouse.move(grip.x + 200, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + 200, grip.y + grip.height / 2 - 100, { steps: 5 });
  await page.mouse.up();
  const bomAfter = await page.locator('#bom').boundingBox();
  assert.ok(Math.abs(bomAfter.height - bomBefore.height - 100) < 3, `${bomBefore.height} → ${bomAfter.height}`);
  now = await layout(page);
  assert.ok(now.sheetBottom <= now.bomTop + 0.5, `refitted above the taller BOM: ${JSON.stringify(now)}`);

  // Keyboard on the edge.
  await page.focus('#bomgrip');
  await page.keyboard.press('ArrowDown');
  assert.ok(Math.abs((await page.locator('#bom').boundingBox()).height - bomAfter.height + 24) < 2);

  await page.click('#bomfold');
  assert.equal(await page.getAttribute('#bomfold', 'aria-expanded'), 'false');
  assert.equal(await page.locator('#bomtable').isVisible(), false);
  const folded = await layout(page);
  assert.ok(folded.sheetBottom <= folded.bomTop + 0.5 && folded.sheetH > now.sheetH, JSON.stringify(folded));
  await page.click('#bomfold');
  assert.equal(await page.locator('#bomtable').isVisible(), true);

  // A view the user zoomed stays where it is when the panel closes.
  await page.keyboard.press('+');
  await page.waitForTimeout(50);
  const zoomed = await viewBox(page);
  await page.click('#bomclose');
  assert.deepEqual(await viewBox(page), zoomed);
  await page.keyboard.press('f');
  now = await layout(page);
  assert.ok(Math.abs(now.sheetH - full.sheetH) < 0.5, 'without the BOM the fit takes the whole height');
  assert.deepEqual(seen.errors, []);
  await page.close();
});
