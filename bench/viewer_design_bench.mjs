// Viewer figures on a real many-sheet design (KiCad's vme-wren demo, 73
// sheet instances): a BOM sort by each column at 1600x1000, and the phone
// drawer opening at 390x844 with touch. The page is written by `embed` and
// then given the viewer of this source tree, so the figures follow the
// sources rather than the last build. Skips (says so) without the page.
// Prints figures; asserts nothing.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A copy of the design's embed page `page` with `viewer` in place of the
// built-in script.
function withViewer(page, outDir, viewer) {
  const out = path.join(outDir, 'viewer_design_bench.html');
  const html = readFileSync(page, 'utf8');
  const start = html.indexOf('<script>// The sheet viewer');
  const end = html.indexOf('</script>', start);
  if (start < 0 || end < 0) return page;
  writeFileSync(out, html.slice(0, start) + '<script>' + viewer + html.slice(end));
  return out;
}

const stats = (xs) => { const s = [...xs].sort((a, b) => a - b); return { median: s[s.length >> 1], max: s[s.length - 1], n: s.length }; };

// Runs in the page: every column header clicked twice (up, then down).
async function timeSorts() {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  document.getElementById('bombtn').click();
  await frame();
  const handler = [], toFrame = [];
  const heads = [...document.querySelectorAll('#bomtable thead th[data-col] .bom-sort')];
  for (let round = 0; round < 2; round++) {
    for (let i = 0; i < heads.length; i++) {
      const button = document.querySelectorAll('#bomtable thead th[data-col] .bom-sort')[i];
      const t0 = performance.now();
      button.click();
      const t1 = performance.now();
      await frame();
      handler.push(t1 - t0);
      toFrame.push(performance.now() - t0);
    }
  }
  return { handler, toFrame, lines: document.querySelectorAll('#bomtable tbody tr').length };
}

// Runs in the page: the drawer opened and closed ten times from its button.
async function timeDrawer() {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const handler = [], toFrame = [];
  for (let i = 0; i < 10; i++) {
    const t0 = performance.now();
    document.getElementById('drawerbtn').click();
    const t1 = performance.now();
    await frame();
    handler.push(t1 - t0);
    toFrame.push(performance.now() - t0);
    document.querySelector('#drawer .dr-close').click();
    await frame();
  }
  return { handler, toFrame };
}

// `page`: the design's embed page (written once by viewer_bench.mjs), or
// null when the program or the demo is missing.
export async function designFigures(chromium, { outDir, page, viewer }) {
  if (!page) {
    console.log('many-sheet design: skipped (no program or no demo design)');
    return;
  }
  const url = pathToFileURL(withViewer(page, outDir, viewer)).href;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const desk = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await desk.goto(url);
    await desk.waitForSelector('#svgbox svg');
    const instances = await desk.evaluate(() => (window.__DESIGN__ ? window.__DESIGN__.instances.length : 1));
    const sorts = await desk.evaluate(timeSorts);
    const phoneContext = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const phone = await phoneContext.newPage();
    await phone.goto(url);
    await phone.waitForSelector('#svgbox svg');
    const drawer = await phone.evaluate(timeDrawer);
    const ms = (v) => v.toFixed(2) + ' ms';
    const row = (name, xs) => { const s = stats(xs); console.log(`${name.padEnd(34)} median ${ms(s.median)}  max ${ms(s.max)}  (${s.n})`); };
    console.log(`many-sheet design: ${path.basename(page)}, ${instances} sheet instances, ${sorts.lines} BOM lines`);
    row('BOM sort by a column: handler', sorts.handler);
    row('BOM sort by a column: to frame', sorts.toFrame);
    row('phone drawer opens: handler', drawer.handler);
    row('phone drawer opens: to frame', drawer.toFrame);
  } finally {
    await browser.close();
  }
}
