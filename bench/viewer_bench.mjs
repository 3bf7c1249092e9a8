// Viewer responsiveness on a large sheet, in headless Chromium: a synthetic
// sheet of 500 parts × 100 tagged strokes (50,000 drawing elements) is
// mounted, then hovers that change the highlighted part, hovers within one
// part and wheel notches are timed inside the page. Prints figures; asserts
// nothing.
//
//   node bench/viewer_bench.mjs        (env VEXO_SOURCE_DIR, VEXO_BENCH_OUT)
//
// "handler" is the synchronous event handling (highlight, card, its forced
// layout); "to frame" runs until the next animation frame has been produced,
// so it includes the style recalculation and paint of the change.
import { chromium } from 'playwright-core';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const source = process.env.VEXO_SOURCE_DIR || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = process.env.VEXO_BENCH_OUT || path.join(tmpdir(), 'vexo-bench');
mkdirSync(outDir, { recursive: true });

const COLS = 25, ROWS = 20, STROKES = 100, CELL = 12;

// A composed sheet in the shape the program writes: background, drawing
// group with every stroke tagged by its part, overlay of hotspots.
function syntheticSheet() {
  const parts = [], strokes = [], hot = [];
  for (let r = 0; r < ROWS; r++) {
    for (let c = 0; c < COLS; c++) {
      const ref = `U${r * COLS + c + 1}`, x = c * CELL, y = r * CELL;
      for (let k = 0; k < STROKES; k++) {
        const a = (k * 37) % 100 / 10, b = (k * 53) % 100 / 10;
        strokes.push(`<path data-cref="${ref}" d="M${(x + a).toFixed(3)} ${(y + b).toFixed(3)} L${(x + b).toFixed(3)} ${(y + a).toFixed(3)}" fill="none" stroke="#840000" stroke-width="0.15"/>`);
      }
      hot.push(`<rect class="vexo-comp" x="${x}.000" y="${y}.000" width="10.000" height="10.000" data-ref="${ref}" fill="transparent"/>`);
      parts.push({ reference: ref, value: '10k', footprint: 'R:0402', lcsc: '', description: 'part', datasheet: '~',
                   x, y, bbox: [x, y, x + 10, y + 10], pin_count: 2 });
    }
  }
  const w = COLS * CELL, h = ROWS * CELL;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="-5.000 -5.000 ${w + 10}.000 ${h + 10}.000" preserveAspectRatio="xMidYMid meet">` +
    `<rect class="vexo-sheet-bg" x="-5.000" y="-5.000" width="${w + 10}.000" height="${h + 10}.000" fill="#fbfbf6"/>` +
    `<g class="vexo-sheet">${strokes.join('')}</g><g class="vexo-overlay">${hot.join('')}</g></svg>`;
  return { svg, meta: { view_box: [-5, -5, w + 10, h + 10], components: parts, comp_count: parts.length, sub_sheets: [] } };
}

function writePage(sheet) {
  const template = readFileSync(path.join(source, 'assets', 'index.html'), 'utf8');
  const js = readFileSync(path.join(source, 'assets', 'viewer.js'), 'utf8');
  const data = `window.__SCH__=${JSON.stringify(sheet)};window.__SHEETS__=null;`.replace(/<\//g, '<\\/');
  const file = path.join(outDir, 'viewer_bench.html');
  writeFileSync(file, template.replace('<script src="viewer.js"></script>', () => `<script>${data}</script>\n<script>${js}</script>`));
  return file;
}

// Runs inside the page: times hovers and wheel notches, counts DOM writes.
async function measure() {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const svg = document.querySelector('#svgbox svg');
  const hotspots = [...svg.querySelectorAll('.vexo-comp')];
  const centre = (el) => { const r = el.getBoundingClientRect(); return { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }; };
  const move = (el, dx = 0) => { const c = centre(el); el.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: c.clientX + dx, clientY: c.clientY })); };
  let classWrites = 0, viewBoxWrites = 0;
  new MutationObserver((ms) => { for (const m of ms) { if (m.attributeName === 'class') classWrites++; else viewBoxWrites++; } })
    .observe(svg, { attributes: true, subtree: true, attributeFilter: ['class', 'viewBox'] });

  async function timed(fn) {
    const t0 = performance.now();
    fn();
    const t1 = performance.now();
    await frame();
    return [t1 - t0, performance.now() - t0];
  }
  const stats = (xs) => { const s = [...xs].sort((a, b) => a - b); return { median: s[s.length >> 1], p95: s[Math.floor(s.length * 0.95)], max: s[s.length - 1] }; };
  const out = { elements: svg.querySelectorAll('.vexo-sheet *').length };

  await frame();
  out.firstHover = await timed(() => move(hotspots[0]));
  const hoverHandler = [], hoverFrame = [];
  for (let i = 1; i <= 60; i++) {
    const [h, f] = await timed(() => move(hotspots[(i * 7919) % hotspots.length]));
    hoverHandler.push(h); hoverFrame.push(f);
  }
  out.hoverHandler = stats(hoverHandler);
  out.hoverFrame = stats(hoverFrame);

  const target = hotspots[(61 * 7919) % hotspots.length];
  move(target);
  await frame();
  classWrites = 0;
  const sameHandler = [];
  for (let i = 0; i < 30; i++) sameHandler.push((await timed(() => move(target, (i % 5) - 2)))[0]);
  out.samePart = { ...stats(sameHandler), classWrites };

  const wheelHandler = [], wheelFrame = [];
  const c = centre(hotspots[250]);
  for (let i = 0; i < 40; i++) {
    const [h, f] = await timed(() => svg.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: i < 20 ? -100 : 100, ...c })));
    wheelHandler.push(h); wheelFrame.push(f);
  }
  out.wheelHandler = stats(wheelHandler);
  out.wheelFrame = stats(wheelFrame);

  await frame();
  viewBoxWrites = 0;
  for (let i = 0; i < 25; i++) svg.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 100, ...c }));
  await frame();
  await new Promise((ok) => setTimeout(ok, 0));
  out.burstWrites = viewBoxWrites;
  return out;
}

const page = writePage(syntheticSheet());
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const tab = await browser.newPage({ viewport: { width: 1400, height: 900 } });
const t0 = Date.now();
await tab.goto(pathToFileURL(page).href);
await tab.waitForSelector('#svgbox svg');
await tab.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));
const loadMs = Date.now() - t0;
const r = await tab.evaluate(measure);
await browser.close();

const ms = (v) => v.toFixed(2) + ' ms';
const row = (name, s) => console.log(`${name.padEnd(34)} median ${ms(s.median)}  p95 ${ms(s.p95)}  max ${ms(s.max)}`);
console.log(`synthetic sheet: ${r.elements} drawing elements, ${COLS * ROWS} parts`);
console.log(`${'page load to first frame'.padEnd(34)} ${loadMs} ms`);
console.log(`${'first hover (builds stroke index)'.padEnd(34)} handler ${ms(r.firstHover[0])}  to frame ${ms(r.firstHover[1])}`);
row('hover, new part: handler', r.hoverHandler);
row('hover, new part: to frame', r.hoverFrame);
row('hover, same part: handler', r.samePart);
console.log(`${'hover, same part: class writes'.padEnd(34)} ${r.samePart.classWrites} (30 moves)`);
row('wheel notch: handler', r.wheelHandler);
row('wheel notch: to frame', r.wheelFrame);
console.log(`${'viewBox writes for 25 wheel events'.padEnd(34)} ${r.burstWrites} (one frame)`);
