// Light and dark, the bill of materials (grouping, enrichment, selection,
// CSV and tab-separated copy) and print (one fitted sheet a page, no controls).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open, standIn, watch } from '../fixtures/browser/harness.mjs';
import { root, bundle } from '../fixtures/browser/design.mjs';

let browser, dir, url, single;

before(async () => {
  browser = await launch();
  dir = scratch();
  url = fileUrl(writePage(path.join(dir, 'design.html'), root, bundle));
  single = fileUrl(writePage(path.join(dir, 'single.html'), root, null));
});
after(() => browser.close());

// Relative luminance and contrast ratio of two "rgb(r, g, b)" texts.
function luminance(rgb) {
  const [r, g, b] = rgb.match(/[\d.]+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };

// Every colour the drawing names, with the colour it is shown in.
const inks = (page) => page.evaluate(() => {
  const out = {};
  for (const n of document.querySelectorAll('#svgbox .vexo-sheet *')) {
    for (const attr of ['stroke', 'fill']) {
      const own = n.getAttribute(attr);
      if (own && own.startsWith('#')) out[own] = getComputedStyle(n)[attr];
    }
  }
  return out;
});
const paper = (page) => page.$eval('#svgbox', (b) => getComputedStyle(b).backgroundColor);

test('light keeps the paper colours; dark keeps colours apart and legible, highlights too', async () => {
  const { page } = await open(browser, url);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  const light = await inks(page);
  for (const [own, shown] of Object.entries(light)) {
    const hex = '#' + shown.match(/\d+/g).slice(0, 3).map((v) => Number(v).toString(16).padStart(2, '0')).join('');
    assert.equal(hex, own, 'light shows the drawing as drawn');
  }
  assert.equal(await paper(page), 'rgb(251, 251, 246)');
  await page.close();

  const context = await browser.newContext({ colorScheme: 'dark', viewport: { width: 1280, height: 800 } });
  const dark = await context.newPage();
  await dark.goto(url);
  await dark.waitForSelector('#svgbox svg');
  assert.equal(await dark.getAttribute('html', 'data-theme'), 'dark');
  const bg = await paper(dark);
  assert.ok(luminance(bg) < 0.05, `dark paper: ${bg}`);
  const shown = await inks(dark);
  assert.equal(new Set(Object.values(shown)).size, Object.keys(shown).length, 'distinct colours stay distinct');
  for (const own of ['#840000', '#008400', '#006464', '#840084', '#000000', '#008484']) {
    assert.ok(contrast(shown[own], bg) >= 3, `${own} shown as ${shown[own]} on ${bg}`);
  }
  await dark.hover('#svgbox .vexo-comp[data-ref="U1"]');
  await dark.evaluate(() => VexoSch.lightNet('GND'));
  const hl = await dark.evaluate(() => ({
    part: getComputedStyle(document.querySelector('#svgbox .symhl path')).stroke,
    net: getComputedStyle(document.querySelector('#svgbox path.nethl')).stroke,
  }));
  assert.ok(contrast(hl.part, bg) >= 3 && contrast(hl.net, bg) >= 3, JSON.stringify(hl));
  assert.notEqual(hl.part, hl.net);

  // The toggle wins over the system and is remembered.
  await dark.click('#themebtn');
  assert.equal(await dark.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await paper(dark), 'rgb(251, 251, 246)');
  await dark.reload();
  await dark.waitForSelector('#svgbox svg');
  assert.equal(await dark.getAttribute('html', 'data-theme'), 'light');
  await dark.keyboard.press('t');
  assert.equal(await dark.getAttribute('html', 'data-theme'), 'dark');
  await context.close();
});

test('without a stored choice the page follows a change of the system scheme', async () => {
  const { page } = await open(browser, single);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  await page.close();
});

// The cells of each line after its placed tick.
const bomRows = (page) => page.$$eval('#bomtable tbody tr', (rows) => rows.map((r) => [...r.cells].slice(1).map((c) => c.textContent)));
const highlighted = (page) => page.evaluate(() => [...new Set([...document.querySelectorAll('#svgbox .symhl')].map((n) => n.closest('[data-cref]').getAttribute('data-cref')))].sort());

test('the BOM groups the parts of every sheet by value and footprint; a line highlights its parts', async () => {
  const { page, seen } = await open(browser, url);
  await page.keyboard.press('b');
  assert.deepEqual(await bomRows(page), [
    ['1', 'C1', '100n', 'Capacitor_SMD:C_0402', '', '', '', ''],
    ['3', 'R1, R2, R3', '10k', 'Resistor_SMD:R_0402', '', '', 'C25744', ''],
    ['1', 'U1', 'STM32F103', 'Package_QFP:LQFP-48', '', 'STM32F103C8T6', 'C8734', ''],
    ['1', 'U2', 'AP2112K-3.3', 'Package_TO_SOT_SMD:SOT-23-5', '', '', 'C51118', ''],
  ]);
  // A page opened from a file can ask nobody for stock or price: no such columns.
  assert.deepEqual(await page.$$eval('#bomtable thead th', (ths) => ths.map((t) => t.textContent)),
                   ['\u2713', 'Qty', 'References', 'Value', 'Footprint', 'Manufacturer', 'MPN', 'LCSC', 'DNP']);
  await page.click('#bomtable tbody tr[data-refs="R1,R2,R3"]');
  assert.deepEqual(await highlighted(page), ['R1', 'R2']);
  assert.equal(await page.locator('#bomtable tbody tr.sel').count(), 1);
  // Passing over the sheet leaves the line's parts lit.
  await page.mouse.move(300, 300);
  await page.mouse.move(310, 320);
  assert.deepEqual(await highlighted(page), ['R1', 'R2']);
  // A line whose parts are all on another sheet opens it.
  await page.click('#bomtable tbody tr[data-refs="U2"]');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), 'power.kicad_sch');
  assert.deepEqual(await highlighted(page), ['U2']);
  await page.click('#bomclose');
  assert.equal(await page.locator('#bom').isVisible(), false);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('BOM CSV and copy: quoted where needed, formulas kept as text, tabs for the copy', async () => {
  const hostile = JSON.parse(JSON.stringify(root));
  hostile.meta.components = [
    { reference: 'R9', value: '=HYPERLINK("http://x")', footprint: 'a,"b"', lcsc: '' },
    { reference: 'R10', value: '-5V', footprint: 'x\ty', lcsc: '+C1', manufacturer: '@Acme', mpn: 'P-1' },
    { reference: 'R11', value: '-5V', footprint: 'x\ty', lcsc: '', dnp: true },
    { reference: 'R12', value: '1k', footprint: '', lcsc: '', exclude_from_bom: true },
    { reference: '#PWR01', value: 'GND', footprint: '', lcsc: '' },
  ];
  const file = fileUrl(writePage(path.join(dir, 'hostile.html'), hostile, null));
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } });
  });
  await page.goto(file);
  await page.click('#bombtn');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#bomcsv')]);
  assert.equal(download.suggestedFilename(), 'bom.csv');
  const csv = readFileSync(await download.path(), 'utf8');
  assert.equal(csv, 'Quantity,References,Value,Footprint,Manufacturer,MPN,LCSC,DNP,Stock,Price\r\n' +
    '1,R9,"\'=HYPERLINK(""http://x"")","a,""b""",,,,,,\r\n' +
    '1,R10,-5V,x\ty,\'@Acme,P-1,\'+C1,,,\r\n' +
    '1,R11,-5V,x\ty,,,,DNP,,\r\n');
  await page.click('#bomcopy');
  await page.waitForSelector('#toasts .toast.success');
  assert.deepEqual(await page.evaluate(() => window.__copied), ['Quantity\tReferences\tValue\tFootprint\tManufacturer\tMPN\tLCSC\tDNP\tStock\tPrice\n' +
    '1\tR9\t=HYPERLINK("http://x")\ta,"b"\t\t\t\t\t\t\n' +
    '1\tR10\t-5V\tx y\t@Acme\tP-1\t+C1\t\t\t\n' +
    '1\tR11\t-5V\tx y\t\t\t\tDNP\t\t\n']);
  // The filter hides do-not-populate lines.
  await page.click('#bomdnp');
  assert.deepEqual(await page.$$eval('#bomtable tbody tr', (rs) => rs.map((r) => r.getAttribute('data-refs'))), ['R9', 'R10']);
  await context.close();
});

test('served, the BOM asks enrichment once a line and shows MPN, stock and price as they come', async () => {
  writePage(path.join(dir, 'served.html'), root, bundle);
  const server = await standIn({ root: dir, routes: {
    '/enrich': (req, body, u) => (u.searchParams.get('mpn') === '10k'
      ? { mpn: 'RC0402FR-0710KL', stock: 52000, price: '$0.0010' } : { pending: true }),
  } });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const seen = watch(page);
    await page.goto(server.url + 'served.html');
    await page.waitForSelector('#svgbox svg');
    await page.keyboard.press('b');
    await page.waitForFunction(() => document.querySelector('#bomtable tr[data-refs="R1,R2,R3"]').cells[6].textContent !== '');
    assert.deepEqual((await bomRows(page))[1], ['3', 'R1, R2, R3', '10k', 'Resistor_SMD:R_0402', '', 'RC0402FR-0710KL', 'C25744', '', '52000', '$0.0010']);
    const asked = server.log.filter((r) => r.path === '/enrich').map((r) => r.query.get('mpn'));
    assert.deepEqual(asked.filter((m) => m === '10k'), ['10k'], 'one request for the line');
    assert.deepEqual(seen.errors, []);
    await page.close();
  } finally {
    await server.close();
  }
});

// Page objects of a PDF.
const pdfPages = (pdf) => (pdf.toString('latin1').match(/\/Type\s*\/Page(?![s\w])/g) || []).length;

test('print: every sheet the page holds on its own page, fitted, with no controls', async () => {
  const { page, seen } = await open(browser, url);
  await page.keyboard.press('b');
  assert.equal(pdfPages(await page.pdf({ format: 'A4', landscape: true })), 2);
  assert.equal(await page.$$eval('#printsheets .printpage', (p) => p.length), 0, 'the pages exist only while printing');

  await page.evaluate(() => VexoSch.preparePrint());
  await page.emulateMedia({ media: 'print' });
  const layout = await page.evaluate(() => ({
    controls: ['side', 'stat', 'crumb', 'card', 'toasts', 'bom', 'search', 'svgbox']
      .filter((id) => document.getElementById(id) && getComputedStyle(document.getElementById(id)).display !== 'none'),
    pages: [...document.querySelectorAll('#printsheets .printpage')].map((p) => {
      const svg = p.querySelector('svg');
      const box = svg.getBoundingClientRect(), pageBox = p.getBoundingClientRect();
      return { sheet: p.dataset.sheet, fills: Math.abs(box.width - pageBox.width) < 1 && Math.abs(box.height - pageBox.height) < 1,
               viewBox: svg.getAttribute('viewBox'), overlay: getComputedStyle(svg.querySelector('.vexo-overlay')).display };
    }),
  }));
  assert.deepEqual(layout, { controls: [], pages: [
    { sheet: '__root__', fills: true, viewBox: '0.000 0.000 200.000 120.000', overlay: 'none' },
    { sheet: 'power.kicad_sch', fills: true, viewBox: '0.000 0.000 150.000 100.000', overlay: 'none' },
  ] });
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(seen.errors, []);
  await page.close();

  // Without a bundle: the sheet on show, without the highlights of the screen.
  const one = await open(browser, single);
  await one.page.keyboard.press('+');
  await one.page.click('#svgbox .vexo-comp[data-ref="U1"]');
  assert.equal(pdfPages(await one.page.pdf({ format: 'A4', landscape: true })), 1);
  await one.page.evaluate(() => VexoSch.preparePrint());
  assert.equal(await one.page.$$eval('#printsheets svg', (s) => s.length), 1);
  assert.equal(await one.page.$$eval('#printsheets .symhl', (s) => s.length), 0);
  assert.ok(await one.page.$$eval('#svgbox .symhl', (s) => s.length) > 0);
  await one.page.close();
});
