// The review page of a diff, used as a reviewer would: the change list by
// sheet, stepping through changes (each framed on its sheet), flipping a
// spot between the old and the new revision, following a changed net, and
// a deep link to a change, offline, with the viewer's keys, search and theme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launch, scratch, fileUrl, open, bin, fixturesDir, viewBox } from '../fixtures/browser/harness.mjs';

const fx = path.join(fixturesDir, '..', 'diff');
const SHOTS = '/tmp/diffpage';
let browser, dir, pageFile;

// The page from the two fixture revisions and the hand-written change list
// of what differs between them: the new revision as embed writes it, the
// old drawings as render draws them, joined as the diff page joins them.
function reviewPage(out) {
  const base = path.join(dir, 'new.html');
  execFileSync(bin, ['embed', '--file', path.join(fx, 'new', 'top.kicad_sch'), '--out', base], { stdio: 'ignore' });
  const old = {};
  for (const [key, sheet] of [['__root__', null], ['power.kicad_sch', '/Power/']]) {
    const svg = path.join(dir, key.replace(/\W/g, '_') + '.svg');
    execFileSync(bin, ['render', '--file', path.join(fx, 'old', 'top.kicad_sch'), '--out', svg,
                       ...(sheet ? ['--sheet', sheet] : [])], { stdio: 'ignore' });
    old[key] = { svg: readFileSync(svg, 'utf8') };
  }
  const changes = JSON.parse(readFileSync(path.join(fx, 'changes.json'), 'utf8'));
  const data = JSON.stringify({ changes, old }).replace(/<\//g, '<\\/').replace(/<!--/g, '\\u003c!--');
  const page = readFileSync(base, 'utf8');
  const end = page.lastIndexOf('</body>');
  writeFileSync(out, page.slice(0, end) + `<script>window.__DIFF__=${data};</script>\n` + page.slice(end));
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
  // The list, grouped by sheet, in the change list's order.
  assert.deepEqual(await page.$$eval('#difflist .diff-group', (gs) => gs.map((g) =>
    [g.getAttribute('data-sheet'), g.querySelectorAll('.drow').length])), [['__root__', 6], ['power.kicad_sch', 2]]);
  assert.match(await page.textContent('#diffcount'), /^8 changes/);
  // The new drawing is outlined: added green, removed red over its ghost, changed amber.
  assert.deepEqual(await page.$$eval('#svgbox .diff-mark.on-new', (ms) => ms.map((m) =>
    m.getAttribute('data-change') + ':' + ['add', 'del', 'chg'].find((t) => m.classList.contains(t)))),
    ['c1:del', 'c2:add', 'c3:chg', 'c4:chg']);
  assert.equal(await page.locator('#svgbox .vexo-diff-ghosts [data-ghost="R3"]').count(), 1, 'the removed part is a ghost');
  assert.equal(await page.locator('#svgbox .vexo-sheet [data-cref="R3"]').count(), 0, 'not a part of the new drawing');

  // J steps from the first change on; each is framed where it is.
  await page.keyboard.press('j');
  assert.equal(await current(page), 'c1');
  near(centre(await viewBox(page)), [80, 50], 'the removed R3');
  await page.keyboard.press('j');
  near(centre(await viewBox(page)), [80, 85], 'the added R4');
  // An outline on the drawing chooses its change where it is; the fitted
  // sheet lies clear of the change list.
  await page.keyboard.press('f');
  const view = await viewBox(page);
  const list = await page.locator('#diff').boundingBox();
  const paper = await page.locator('#svgbox .vexo-sheet-bg').boundingBox();
  assert.ok(paper.x >= list.x + list.width, `the sheet starts at ${paper.x}, under the list`);
  const mark = await page.locator('#svgbox .diff-mark.on-new[data-change="c3"]').boundingBox();
  await page.mouse.click(mark.x + 1, mark.y + mark.height / 2);
  assert.equal(await current(page), 'c3');
  assert.deepEqual(await viewBox(page), view);
  await page.keyboard.press('j');
  assert.equal(await current(page), 'c4');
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
  await page.click('#difflist .drow[data-id="c6"]');
  assert.equal(await litNet(page), '/CLK');
  assert.deepEqual(await page.$$eval('#diffdetail .diff-col', (cs) => cs.map((c) => c.getAttribute('data-side') + ' ' +
    [...c.querySelectorAll('.kept, .gone, .gain')].map((p) => p.className + ':' + p.textContent).join(','))),
    ['old kept:R5.1', 'new kept:R5.1']);
  await page.keyboard.press('o');
  assert.equal(await litNet(page), '/I2C_CLK', 'the old side lights the old name');
  // A removed net: the old members are struck out.
  await page.click('#difflist .drow[data-id="c5"]');
  assert.deepEqual(await page.$$eval('#diffdetail .gone', (ps) => ps.map((p) => p.textContent)), ['R3.1']);
  assert.equal(await litNet(page), '/LED');
  await page.keyboard.press('o');

  // A change on another sheet opens that sheet; the flip shows the old place.
  await page.click('#difflist .drow[data-id="c8"]');
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === 'power.kicad_sch');
  near(centre(await viewBox(page)), [70, 50], 'C1 where it is now');
  assert.deepEqual(await page.$$eval('#complist .crow', (rs) => rs.map((r) => r.dataset.ref)), ['C1', 'C5']);
  await page.keyboard.press('o');
  assert.ok(await flipped(page));
  assert.equal(await page.locator('#svgbox .vexo-diff-old [data-cref="C2"]').count(), 1, 'the old reference');
  assert.ok(await page.locator('#svgbox .diff-mark.on-old[data-change="c8"]').isVisible());
  assert.ok(!(await page.locator('#svgbox .diff-mark.on-new[data-change="c8"]').isVisible()));

  // The address names the change and the side; a fresh page opens there.
  await page.waitForFunction(() => /change=c8/.test(location.hash) && /side=old/.test(location.hash));
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, 'diff-flipped.png') });
  const link = await page.evaluate(() => location.href);
  const { page: deep, seen: deepSeen } = await open(browser, fileUrl(pageFile) + '#change=c3');
  assert.equal(await current(deep), 'c3');
  near(centre(await viewBox(deep)), [40, 50], 'R1 from a link');
  assert.match(await deep.textContent('#diffdetail'), /Value\s*10k\s*4k7/);
  await deep.goto(link);
  await deep.waitForFunction(() => document.querySelector('#sheetsel').value === 'power.kicad_sch');
  assert.equal(await current(deep), 'c8');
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
  await page.click('#difflist .drow[data-id="c2"]');
  await page.waitForFunction(() => document.querySelector('#sheetsel').value === '__root__');
  await page.screenshot({ path: path.join(SHOTS, 'diff-added.png') });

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
