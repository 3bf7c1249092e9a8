// An EAGLE file of two sheets is a design of two pages in an embed page:
// each page opens on its own with its own parts, none is another's parent,
// the address follows the page, and search and the BOM see both.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launch, scratch, fileUrl, open, bin, sourceDir } from '../fixtures/browser/harness.mjs';

const book = path.join(sourceDir, 'src', 'eagle_sch', 'testdata', 'two_sheets.sch');
let browser, dir;

before(async () => { browser = await launch(); dir = scratch(); });
after(() => browser.close());

const refs = (page) => page.$$eval('#complist .crow', (rs) => rs.map((r) => r.getAttribute('data-ref')));
const shown = (page) => page.$eval('#sheetsel', (s) => s.value);

test('embed: every page of an EAGLE file opens on its own', async () => {
  const out = path.join(dir, 'two.html');
  execFileSync(bin, ['embed', '--file', book, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  const { page, seen } = await open(browser, fileUrl(out));
  assert.deepEqual(await page.$$eval('#sheetsel option', (os) => os.map((o) => [o.value, o.dataset.page, o.dataset.depth])),
                   [['__root__', '1', '0'], ['/2', '2', '0']]);
  // Page 1 places two gates of U1 (its list may leave out pinless parts).
  assert.deepEqual((await refs(page)).filter((r) => r === 'U1'), ['U1', 'U1']);
  await page.selectOption('#sheetsel', '/2');
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '/2');
  assert.deepEqual(await refs(page), ['U1']);
  assert.equal(await page.textContent('#breadcrumbs'), 'Sheet 2', 'no page stands above another');
  assert.match(await page.textContent('#pageno'), /Page 2\/2/);
  await page.keyboard.press('u');
  assert.equal(await shown(page), '/2', 'a page has no parent to go up to');
  await page.goBack();
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.keyboard.press('b');
  assert.deepEqual(await page.$$eval('#bomtable tbody tr', (rs) => rs.map((r) => r.getAttribute('data-refs'))).then((r) => r.sort()),
                   ['R&1', 'U1']);
  const deep = await browser.newPage();
  await deep.goto(fileUrl(out) + '#sheet=' + encodeURIComponent('/2'));
  await deep.waitForSelector('#svgbox svg');
  assert.equal(await shown(deep), '/2', 'a deep link opens its page');
  assert.deepEqual(seen.errors, []);
  await deep.close();
  await page.close();
});
