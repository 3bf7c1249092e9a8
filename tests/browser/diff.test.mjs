// The review page of a diff, used as a reviewer would: the change list by
// sheet, stepping through changes (each framed on its sheet), flipping a
// spot between the old and the new revision, following a changed net, and
// a deep link to a change, offline, with the viewer's keys, search and theme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, fileUrl, open, bin, fixturesDir, viewBox } from '../fixtures/browser/harness.mjs';

const fx = path.join(fixturesDir, '..', 'diff');
let browser, dir, pageFile;

// The page `diff --out` writes for the two fixture revisions. What the
// commit changed: R1 10k -> 4k7, R3 removed, R4 added, R2 pin 1 moved from
// SDA to SCL, I2C_CLK renamed CLK; on the Power sheet C1 moved and C2
// re-annotated C5.
function reviewPage(out) {
  const run = spawnSync(bin, ['diff', '--old', path.join(fx, 'old', 'top.kicad_sch'),
                              '--new', path.join(fx, 'new', 'top.kicad_sch'), '--out', out], { encoding: 'utf8' });
  assert.equal(run.status, 1, run.stderr);
  execFileSync(bin, ['embed', '--file', path.join(fx, 'new', 'top.kicad_sch'), '--out', path.join(dir, 'new.html')],
               { stdio: 'ignore' });
  return out;
}

before(async () => {
  browser = await launch();
  dir = scratch();
  pageFile = reviewPage(path.join(dir, 'review.html'));
});
after(() => browser.close());

const current = (page) => page.$eval('#difflist .drow.cur', (r) => r.getAttribute('data-id')).catch(() => null);
const litNet = (page) => page.$eval('#netname', (n) => n.textContent);
const centre = (vb) => [vb[0] + vb[2] / 2, vb[1] + vb[3] / 2];
const flipped = (page) => page.$eval('#svgbox > svg', (s) => s.classList.contains('diff-old'));

function near(got, want, what) {
  assert.ok(Math.abs(got[0] - want[0]) < 0.5 && Math.abs(got[1] - want[1]) < 0.5, `${what}: ${got} is not near ${want}`);
}

test('a reviewer steps through the changes, flips old and new, follows a net, and shares a link', async () => {
  const { page, seen } = await open(browser, fileUrl(pageFile));
  // The list, grouped by sheet: each sheet's changes and its graphic-only edits.
  const rows = await page.$$eval('#difflist .drow', (rs) => rs.map((r) =>
    [r.closest('.diff-group').getAttribute('data-sheet'), r.dataset.kind, r.dataset.id, r.textContent]));
  assert.deepEqual(rows.map((r) => r[0] + ' ' + r[3]), [
    '__root__ addedR4 added', '__root__ removedR3 removed', '__root__ changedR1 Value 10k \u2192 4k7',
    '__root__ pin netR2 pin 1: /SDA \u2192 /SCL', '__root__ net removednet /LED removed',
    '__root__ net renamednet /I2C_CLK \u2192 /CLK', '__root__ graphics12 graphic edits, connectivity unchanged',
    'power.kicad_sch re-annotatedC2 \u2192 C5 re-annotated', 'power.kicad_sch movedC1 moved',
    'power.kicad_sch graphics8 graphic edits, connectivity unchanged']);
  // A top-level child's heading is its name; its path would only repeat it.
  assert.deepEqual(await page.$$eval('#difflist .diff-sheet', (hs) => hs.map((h) => h.textContent)), ['Root sheet', 'Power']);
  const id = Object.fromEntries(rows.filter((r) => r[1] !== 'graphic_only').map((r) => [r[1], r[2]]));
  assert.match(await page.textContent('#diffcount'), /^8 changes .*2 graphic only$/);
  // The new drawing is outlined: added green, removed red over its ghost, changed amber.
  assert.deepEqual(await page.$$eval('#svgbox .diff-mark.on-new', (ms) => ms.map((m) =>
    m.getAttribute('data-change') + ':' + ['add', 'del', 'chg'].find((t) => m.classList.contains(t)))),
    [id.part_added + ':add', id.part_removed + ':del', id.part_changed + ':chg', id.pin_net_changed + ':chg']);
  // The outlines are painted before the drawing, so texts they cross stay readable.
  assert.ok(await page.$eval('#svgbox > svg', (s) => Boolean(s.querySelector(':scope > .vexo-diff-marks')
    .compareDocumentPosition(s.querySelector(':scope > .vexo-sheet')) & Node.DOCUMENT_POSITION_FOLLOWING)),
  'the outlines lie under the drawing');
  assert.equal(await page.locator('#svgbox .vexo-diff-ghosts [data-ghost="R3"]').count(), 1, 'the removed part is a ghost');
  assert.equal(await page.locator('#svgbox .vexo-sheet [data-cref="R3"]').count(), 0, 'not a part of the new drawing');
  // The way to the changed child sheet is marked: its box and its entry.
  assert.deepEqual(await page.$$eval('#svgbox .vexo-sheet-link.diff-below', (bs) => bs.map((b) => b.dataset.sheetName)), ['Power']);
  assert.deepEqual(await page.$$eval('#sheetsel option.diff-changed', (os) => os.map((o) => o.value)), ['__root__', 'power.kicad_sch']);

  // J steps from the first change on; each is framed where it is.
  await page.keyboard.press('j');
  assert.equal(await current(page), id.part_added);
  near(centre(await viewBox(page)), [80, 85], 'the added R4');
  await page.keyboard.press('j');
  near(centre(await viewBox(page)), [80, 50], 'the removed R3');
  // An outline on the drawing chooses its change where it is; the fitted
  // sheet lies clear of the change list.
  await page.keyboard.press('f');
  const view = await viewBox(page);
  const list = await page.locator('#diff').boundingBox();
  const paper = await page.locator('#svgbox .vexo-sheet-bg').boundingBox();
  assert.ok(paper.x >= list.x + list.width, `the sheet starts at ${paper.x}, under the list`);
  const mark = await page.locator(`#svgbox .diff-mark.on-new[data-change="${id.part_changed}"]`).boundingBox();
  await page.mouse.click(mark.x + 1, mark.y + mark.height / 2);
  assert.equal(await current(page), id.part_changed);
  assert.deepEqual(await viewBox(page), view);
  await page.keyboard.press('j');
  assert.equal(await current(page), id.pin_net_changed);
  // A pin that changed net lights its new net, and its old one once flipped.
  assert.equal(await litNet(page), '/SCL');
  assert.ok(await page.locator('#svgbox .nethl').count() > 0);
  const before = await viewBox(page);
  await page.click('#diffflip');
  assert.ok(await flipped(page));
  assert.equal(await page.getAttribute('#diffflip', 'aria-pressed'), 'true');
  assert.deepEqual(await viewBox(page), before, 'the flip keeps the spot');
  assert.equal(await litNet(page), '/SDA');
  assert.equal(await page.locator('#svgbox .vexo-diff-old [data-cref="R3"]').count(), 1, 'the old drawing has R3 again');
  await page.keyboard.press('o');
  assert.ok(!(await flipped(page)));

  // A renamed net: lit on click, with its old and new members.
  await page.click(`#difflist .drow[data-id="${id.net_renamed}"]`);
  assert.equal(await litNet(page), '/CLK');
  assert.deepEqual(await page.$$eval('#diffdetail .diff-col', (cs) => cs.map((c) => c.getAttribute('data-side') + ' ' +
    [...c.querySelectorAll('.kept, .gone, .gain')].map((p) => p.className + ':' + p.textContent).join(','))),
    ['old kept:R5.1', 'new kept:R5.1']);
  await page.keyboard.press('o');
  assert.equal(await litNet(page), '/I2C_CLK', 'the old side lights the old name');
  // A removed net: the old members are struck out.
  await page.click(`#difflist .drow[data-id="${id.net_removed}"]`);
  assert.deepEqual(await page.$$eval('#diffdetail .gone', (ps) => ps.map((p) => p.textContent)), ['R3.1']);
  assert.equal(await litNet(page), '/LED');
  await page.keyboard.press('o');

  // A change on another sheet opens that sheet; the flip shows the old place.
  await page.click(`#difflist .drow[data-id="${id.part_moved}"]`);
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === 'power.kicad_sch');
  near(centre(await viewBox(page)), [70, 50], 'C1 where it is now');
  assert.deepEqual(await page.$$eval('#complist .crow', (rs) => rs.map((r) => r.dataset.ref)), ['C1', 'C5']);
  await page.keyboard.press('o');
  assert.ok(await flipped(page));
  assert.equal(await page.locator('#svgbox .vexo-diff-old [data-cref="C2"]').count(), 1, 'the old reference');
  assert.ok(await page.locator(`#svgbox .diff-mark.on-old[data-change="${id.part_moved}"]`).isVisible());
  assert.ok(!(await page.locator(`#svgbox .diff-mark.on-new[data-change="${id.part_moved}"]`).isVisible()));

  // The address names the change and the side; a fresh page opens there.
  await page.waitForFunction((c) => location.hash.includes('change=' + c) && /side=old/.test(location.hash), id.part_moved);
  // Screenshots for a look by eye: into VEXO_SHOT_DIR when set, else the scratch folder.
  const shots = process.env.VEXO_SHOT_DIR || dir;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'diff-flipped.png') });
  const link = await page.evaluate(() => location.href);
  const { page: deep, seen: deepSeen } = await open(browser, fileUrl(pageFile) + '#change=' + id.part_changed);
  assert.equal(await current(deep), id.part_changed);
  near(centre(await viewBox(deep)), [40, 50], 'R1 from a link');
  assert.match(await deep.textContent('#diffdetail'), /Value\s*10k\s*4k7/);
  await deep.goto(link);
  await deep.waitForFunction(() => document.querySelector('#sheetsel').value === 'power.kicad_sch');
  assert.equal(await current(deep), id.part_moved);
  assert.ok(await flipped(deep));
  await deep.close();

  // The viewer's own keys, search and theme still work beside the list.
  await page.keyboard.press('o');
  await page.keyboard.press('?');
  assert.match(await page.textContent('#help'), /next \/ previous change/);
  await page.keyboard.press('Escape');
  const theme = await page.getAttribute('html', 'data-theme');
  await page.keyboard.press('t');
  assert.notEqual(await page.getAttribute('html', 'data-theme'), theme);
  await page.keyboard.press('/');
  await page.fill('#q', 'R4');
  await page.waitForSelector('#results .sres');
  assert.match(await page.textContent('#results'), /R4/);
  await page.keyboard.press('Escape');
  await page.keyboard.press('t');
  await page.click(`#difflist .drow[data-id="${id.part_added}"]`);
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.screenshot({ path: path.join(shots, 'diff-added.png') });

  // Offline: nothing but the page itself was asked for.
  assert.deepEqual([...seen.requests, ...deepSeen.requests].filter((u) => !u.startsWith('file:')), []);
  assert.deepEqual([...seen.errors, ...deepSeen.errors], []);
  await page.close();
});

test('a page without a change list shows no diff', async () => {
  const { page } = await open(browser, fileUrl(path.join(dir, 'new.html')));
  assert.equal(await page.locator('#diff').count(), 0);
  await page.keyboard.press('o');
  assert.equal(await page.locator('#svgbox .vexo-diff-old').count(), 0);
  await page.close();
});
