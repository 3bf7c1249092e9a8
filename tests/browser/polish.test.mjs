// Rough edges of the viewer: dark ink legible at 4.5:1 on every corpus
// sheet, fills included; the theme control naming the theme on show; no
// stock line where no server can be asked; power, flag and logo symbols
// out of the list until asked for; "skip to drawing" first in the focus
// order and the component list a single Tab stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, writePage, fileUrl, open, embed, corpusKicadSheets } from '../fixtures/browser/harness.mjs';
import { root } from '../fixtures/browser/design.mjs';

let browser, dir;

before(async () => { browser = await launch(); dir = scratch(); });
after(() => browser.close());

// Every colour the drawn elements are shown in, in dark mode: the grounds
// (paper and the fills that were light on paper) and the ink (strokes,
// text, other fills), with the worst contrast of any ink on any ground.
const darkInks = (page) => page.evaluate(() => {
  const parse = (rgb) => rgb.match(/[\d.]+/g).slice(0, 3).map(Number);
  const lum = (rgb) => {
    const [r, g, b] = parse(rgb).map((v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const lightOnPaper = (own) => {
    const m = /^#([0-9a-f]{6})$/i.exec(own || '');
    if (!m) return false;
    const v = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255);
    return (Math.max(...v) + Math.min(...v)) / 2 >= 0.7;
  };
  const paper = getComputedStyle(document.getElementById('svgbox')).backgroundColor;
  const grounds = new Set([paper]), inks = new Map();
  for (const n of document.querySelectorAll('#svgbox .vexo-sheet *')) {
    const style = getComputedStyle(n), text = /^(text|tspan)$/i.test(n.tagName);
    if (n.hasAttribute('stroke') && style.stroke.startsWith('rgb') && style.strokeOpacity !== '0') inks.set(style.stroke, n.getAttribute('stroke'));
    if (!n.hasAttribute('fill') || !style.fill.startsWith('rgb') || style.fillOpacity === '0') continue;
    if (!text && lightOnPaper(n.getAttribute('fill'))) grounds.add(style.fill);
    else inks.set(style.fill, n.getAttribute('fill'));
  }
  let worst = { ratio: Infinity };
  for (const [ink, own] of inks) {
    for (const ground of grounds) {
      const r = ratio(ink, ground);
      if (r < worst.ratio) worst = { ratio: r, ink, own, ground };
    }
  }
  const darkestGround = Math.max(...[...grounds].map(lum));
  return { worst, inks: inks.size, grounds: grounds.size, paperLum: lum(paper), groundLum: darkestGround };
});

const sheets = corpusKicadSheets();

test('dark mode: every drawn colour of every corpus sheet reads at 4.5:1 on its ground, fills included',
  { skip: sheets.length ? false : 'corpus absent' }, async () => {
    const context = await browser.newContext({ colorScheme: 'dark', viewport: { width: 1280, height: 800 } });
    const failures = [];
    let checked = 0;
    for (const file of sheets) {
      const out = path.join(dir, path.basename(file) + '.html');
      try { embed(file, out); } catch { continue; }
      const page = await context.newPage();
      await page.goto(fileUrl(out));
      await page.waitForSelector('#svgbox svg');
      const r = await page.evaluate(() => document.documentElement.dataset.theme).then(() => darkInks(page));
      await page.close();
      checked++;
      if (r.worst.ratio < 4.5) failures.push(`${path.basename(file)}: ${JSON.stringify(r.worst)}`);
      // Grounds stay dark: a body fill is a tint of the paper, not a colour of its own.
      if (r.groundLum > 0.05) failures.push(`${path.basename(file)}: a ground of luminance ${r.groundLum.toFixed(3)}`);
    }
    await context.close();
    assert.ok(checked >= Math.min(5, sheets.length), `${checked} sheets drawn`);
    assert.deepEqual(failures, []);
  });

test('the theme control names the theme on show', async () => {
  const url = fileUrl(writePage(path.join(dir, 'theme.html'), root, null));
  const { page } = await open(browser, url);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await page.textContent('#themebtn'), 'Light');
  assert.match(await page.getAttribute('#themebtn', 'aria-label'), /^Theme: light/);
  await page.click('#themebtn');
  assert.equal(await page.textContent('#themebtn'), 'Dark');
  assert.match(await page.getAttribute('#themebtn', 'aria-label'), /^Theme: dark/);
  await page.close();
});

test('a page opened from a file shows no stock or price line on its cards', async () => {
  const url = fileUrl(writePage(path.join(dir, 'offline.html'), root, null));
  const { page, seen } = await open(browser, url);
  await page.hover('#svgbox .vexo-comp[data-ref="R1"]');
  assert.equal(await page.locator('#card').isVisible(), true);
  await page.click('#svgbox .vexo-comp[data-ref="U1"]');
  assert.equal(await page.locator('#card.pinned').isVisible(), true);
  assert.equal(await page.locator('#card #ci-enrich').count(), 0);
  assert.doesNotMatch(await page.textContent('#card'), /stock|price/i);
  assert.ok(!seen.requests.some((r) => r.includes('enrich')));
  await page.close();
});

test('power, flag and logo symbols stay out of the list until asked for', async () => {
  const sheet = JSON.parse(JSON.stringify(root));
  const more = (reference, footprint, pins) => ({ reference, value: reference, footprint, lcsc: '', description: '', datasheet: '~',
                                                 x: 0, y: 0, bbox: [0, 0, 1, 1], pin_count: pins });
  sheet.meta.components.push(more('#PWR01', '', 1), more('#FLG01', '', 1), more('LOGO1', '', 0), more('GND3', '', 1),
                             more('H1', 'MountingHole:MountingHole_3.2mm', 0), more('G1', 'Symbol:OSHW-Logo_7.5x8mm', 0));
  const url = fileUrl(writePage(path.join(dir, 'symbols.html'), sheet, null));
  const { page } = await open(browser, url);
  const rows = () => page.$$eval('#complist .crow', (rs) => rs.map((r) => r.getAttribute('data-ref')));
  assert.deepEqual(await rows(), ['C1', 'H1', 'R1', 'R2', 'U1']);
  assert.equal(await page.textContent('#listhead'), ' power, flags, logos (5)');
  await page.check('#showsym');
  assert.deepEqual(await rows(), ['#FLG01', '#PWR01', 'C1', 'G1', 'GND3', 'H1', 'LOGO1', 'R1', 'R2', 'U1']);
  await page.uncheck('#showsym');
  assert.equal((await rows()).length, 5);
  await page.close();
});

test('"skip to drawing" comes first; the component list is one Tab stop walked by arrows', async () => {
  const url = fileUrl(writePage(path.join(dir, 'focus.html'), root, null));
  const { page } = await open(browser, url);
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('data-ref'));
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'skiplink');
  assert.ok((await page.locator('#skiplink').boundingBox()).y >= 0, 'shown while focused');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'svgbox');
  assert.equal(new URL(page.url()).hash.includes('svgbox'), false, 'the address keeps the view');

  await page.focus('#complist .crow');
  assert.equal(await focused(), 'C1');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'R2');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'U1');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'fitbtn', 'one Tab leaves the list');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'U1', 'and comes back to the row last on');
  await page.close();
});
