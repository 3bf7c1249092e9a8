// A design whose child file is placed twice and whose third child is
// missing: every instance opens with its own references in an embed page and
// under serve, the address follows the sheet (Back/Forward, reload, deep
// link), U goes up, and the missing child is a marked box, never the root.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { launch, scratch, fileUrl, open, bin, fixturesDir, freePort } from '../fixtures/browser/harness.mjs';

const root = path.join(fixturesDir, '..', 'design', 'twice.kicad_sch');
const LEFT = '/aaaaaaaa-0000-0000-0000-000000000001/bbbbbbbb-0000-0000-0000-000000000001';
const RIGHT = '/aaaaaaaa-0000-0000-0000-000000000001/bbbbbbbb-0000-0000-0000-000000000002';
let browser, dir;

before(async () => { browser = await launch(); dir = scratch(); });
after(() => browser.close());

const refs = (page) => page.$$eval('#complist .crow', (rs) => rs.map((r) => r.getAttribute('data-ref')));
// Live, a sheet's drawing arrives after the dropdown has switched: wait for
// the list to show `want` (or give up), then compare.
async function expectRefs(page, want) {
  await page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('#complist .crow')]
    .map((r) => r.getAttribute('data-ref'))) === w, JSON.stringify(want), { timeout: 5000 }).catch(() => {});
  assert.deepEqual(await refs(page), want);
}
const shown = (page) => page.$eval('#sheetsel', (s) => s.value);
const boxes = (page) => page.$$eval('#svgbox .vexo-sheet-link', (ls) => ls.map((l) => l.getAttribute('data-sheet-name')));

async function tour(page, reload) {
  assert.deepEqual(await page.$$eval('#sheetsel option', (os) => os.map((o) => [o.value, o.textContent, o.dataset.page, o.disabled])),
                   [['__root__', 'Root', '1', false], [LEFT, 'Left', '2', false], [RIGHT, 'Right', '3', false],
                    ['gone.kicad_sch', 'Gone', '4', true]]);
  assert.equal(await page.locator('#svgbox .vexo-unread-sheet').count(), 1, 'the missing child is marked');
  assert.match(await page.textContent('#svgbox .vexo-unread-sheet'), /file missing/);
  // The two boxes of one file open two instances, each with its references.
  const [left, right] = (await page.$$('#svgbox .vexo-sheet-link')).slice(0, 2);
  assert.deepEqual(await boxes(page), ['Left', 'Right', 'Gone']);
  await left.click();
  await page.waitForFunction((k) => document.querySelector('#sheetsel').value === k, LEFT);
  await expectRefs(page, ['R1']);
  assert.match(await page.textContent('#breadcrumbs'), /Root › Left/);
  await page.keyboard.press('u');
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.selectOption('#sheetsel', RIGHT);
  await page.waitForFunction((k) => document.querySelector('#sheetsel').value === k, RIGHT);
  await expectRefs(page, ['R2']);
  // Back: the root, then the left instance; Forward again.
  await page.goBack();
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.goBack();
  await page.waitForFunction((k) => document.querySelector('#sheetsel').value === k, LEFT);
  await expectRefs(page, ['R1']);
  await page.goForward();
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.goForward();
  await page.waitForFunction((k) => document.querySelector('#sheetsel').value === k, RIGHT);
  if (reload) {
    await page.reload();
    await page.waitForSelector('#svgbox svg');
    assert.equal(await shown(page), RIGHT, 'a reload keeps the sheet');
    await expectRefs(page, ['R2']);
  }
  // Search and the BOM see every instance.
  await page.keyboard.press('b');
  assert.deepEqual(await page.$$eval('#bomtable tbody tr', (rs) => rs.map((r) => r.getAttribute('data-refs'))), ['R1,R2']);
}

// Page objects of a PDF.
const pdfPages = (pdf) => (pdf.toString('latin1').match(/\/Type\s*\/Page(?![s\w])/g) || []).length;

// Print gives every readable instance its own page, each with its own parts.
async function expectPrintOfDesign(page) {
  await page.evaluate(() => VexoSch.fetchPrintSheets());
  assert.equal(pdfPages(await page.pdf({ format: 'A4', landscape: true })), 3);
  await page.evaluate(() => VexoSch.fetchPrintSheets());
  await page.evaluate(() => VexoSch.preparePrint());
  assert.deepEqual(await page.$$eval('#printsheets .printpage', (ps) => ps.map((p) => [p.dataset.sheet,
    [...p.querySelectorAll('.vexo-comp')].map((c) => c.getAttribute('data-ref')).join()])),
                   [['__root__', ''], [LEFT, 'R1'], [RIGHT, 'R2']]);
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
}

test('embed: every instance opens in place with its own references', async () => {
  const out = path.join(dir, 'twice.html');
  execFileSync(bin, ['embed', '--file', root, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  const { page, seen } = await open(browser, fileUrl(out));
  await tour(page, true);
  await expectPrintOfDesign(page);
  const deep = await browser.newPage();
  await deep.goto(fileUrl(out) + '#sheet=' + encodeURIComponent(LEFT));
  await deep.waitForSelector('#svgbox svg');
  assert.equal(await shown(deep), LEFT, 'a deep link opens its sheet');
  assert.deepEqual(seen.errors, []);
  await deep.close();
  await page.close();
});

test('serve: every instance opens in place, ?sheet= opens it, ui sheet drives it, /state follows', async () => {
  const port = await freePort();
  const serve = spawn(bin, ['serve', '--file', root, '--port', String(port)],
                      { env: { ...process.env, VEXO_TEST_PORT_FORWARD: '127.0.0.1:9' }, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await new Promise((ok, fail) => {
      let err = '';
      serve.stderr.on('data', (c) => { err += c; if (err.includes('serving on')) ok(); });
      serve.on('exit', (code) => fail(new Error(`serve exited ${code}: ${err}`)));
    });
    const base = `http://127.0.0.1:${port}/`;
    const failed = [];
    const { page, seen } = await open(browser, base, { init: (p) => p.on('response', (r) => { if (r.status() >= 400) failed.push(r.url()); }) });
    await tour(page, true);
    const state = await (await fetch(base + 'state')).json();
    assert.equal(state.sheet, RIGHT, '/state answers the sheet on show');
    // Live, print fetches the instances the page lacks, without changing
    // the sheet on show.
    await expectPrintOfDesign(page);
    assert.equal((await (await fetch(base + 'state')).json()).sheet, RIGHT, 'print leaves the sheet on show');
    // Ctrl+P prints once every drawing is in.
    await page.evaluate(() => { window.print = () => { window.dispatchEvent(new Event('beforeprint'));
      window.__printed = [...document.querySelectorAll('#printsheets .printpage')].map((p) => p.dataset.sheet); }; });
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.__printed, null, { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => window.__printed), ['__root__', LEFT, RIGHT]);
    execFileSync(bin, ['ui', 'sheet', '/Left/', '--port', String(port)]);
    await page.waitForFunction((k) => document.querySelector('#sheetsel').value === k, LEFT, { timeout: 5000 });
    await expectRefs(page, ['R1']);
    const deep = await browser.newPage();
    await deep.goto(base + '?sheet=Right');
    await deep.waitForSelector('#svgbox svg');
    assert.equal(await shown(deep), RIGHT);
    // Chromium asks for /favicon.ico on its own; nothing else may fail.
    assert.ok(failed.every((u) => u === base + 'favicon.ico'), failed.join(' '));
    assert.deepEqual(seen.errors.filter((e) => !e.startsWith('console: Failed to load resource')), []);
    await deep.close();
    await page.close();
  } finally {
    serve.kill();
  }
});
