// Viewer responsiveness on a large sheet, in headless Chromium: a synthetic
// sheet shaped like the full drawing (500 parts, each a group with a filled
// body, fields and twelve pins marked with their nets, plus wires, junctions
// and labels; 50,000 drawing elements) is mounted as an embed page holds it,
// then hovers that change the highlighted part, hovers within one part,
// wheel notches, clicks that light a net and search keystrokes are timed
// inside the page. Prints figures; asserts nothing.
//
//   node bench/viewer_bench.mjs        (env VEXO_SOURCE_DIR, VEXO_BENCH_OUT,
//                                        VEXO_BIN, VEXO_BENCH_DESIGN)
//
// "handler" is the synchronous event handling (highlight, card, its forced
// layout); "to frame" runs until the next animation frame has been produced,
// so it includes the style recalculation and paint of the change.
//
// Then, when the program (VEXO_BIN) and KiCad's vme-wren demo are present,
// the design's embed page is loaded and every sheet instance is opened from
// the sheet list: first drawn frame, and the switch to each sheet (its best
// of two tours, as the machine may be shared), with the largest page named.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const source = process.env.VEXO_SOURCE_DIR || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = process.env.VEXO_BENCH_OUT || path.join(tmpdir(), 'vexo-bench');
mkdirSync(outDir, { recursive: true });

const COLS = 25, ROWS = 20, CELL = 12, PINS = 12, STROKES = 50, WIRES = 8;

// The net of pin k of part i: the last two pins are the power nets every
// part shares, the others small signal nets of about four pins each.
function netOf(i, k) {
  if (k === PINS - 1) return 'GND';
  if (k === PINS - 2) return '+3V3';
  return `/SIG${(i * (PINS - 2) + k) % 1250}`;
}

// A composed sheet in the shape the program writes for the full drawing:
// background, drawing group (parts as groups holding a filled body, fields
// and marked pins; wires, junctions and labels marked with their nets) and
// the overlay of hotspots.
function syntheticSheet() {
  const parts = [], body = [], hot = [];
  for (let r = 0; r < ROWS; r++) {
    for (let c = 0; c < COLS; c++) {
      const i = r * COLS + c, ref = `U${i + 1}`, x = c * CELL, y = r * CELL;
      const g = [`<g data-cref="${ref}">`, `<path d="M${x + 1} ${y + 1}h6v8h-6z" fill="#ffffc2" stroke="#840000" stroke-width="0.254"/>`,
        `<text x="${x + 1}" y="${y + 0.8}" fill="#006464" font-size="1">${ref}</text>`,
        `<text x="${x + 1}" y="${y + 9.8}" fill="#006464" font-size="1">10k</text>`];
      for (let k = 0; k < STROKES; k++) {
        const a = (k * 37) % 60 / 10 + 1, b = (k * 53) % 80 / 10 + 1;
        g.push(`<path d="M${(x + a).toFixed(3)} ${(y + b).toFixed(3)} L${(x + b * 0.7).toFixed(3)} ${(y + a).toFixed(3)}" fill="none" stroke="#840000" stroke-width="0.15"/>`);
      }
      for (let k = 0; k < PINS; k++) {
        const py = (y + 1.2 + k * 0.65).toFixed(3);
        g.push(`<g data-pin="${k + 1}" data-pin-name="P${k + 1}" data-net="${netOf(i, k)}"><path d="M${x + 7} ${py}h2.5" stroke="#840000" stroke-width="0.15"/>` +
          `<text x="${x + 6}" y="${py}" fill="#008484" font-size="0.5">P${k + 1}</text></g>`);
      }
      g.push('</g>');
      body.push(g.join(''));
      for (let k = 0; k < WIRES; k++) {
        body.push(`<path data-net="${netOf(i, k)}" d="M${(x + 0.5 + k * 1.1).toFixed(3)} ${y + 10.3}V${y + 11.9}" stroke="#008400" stroke-width="0.152" fill="none"/>`);
      }
      body.push(`<circle data-net="${netOf(i, 0)}" cx="${x + 0.5}" cy="${y + 11.1}" r="0.4" fill="#008400"/>`);
      body.push(`<text data-net="${netOf(i, 1)}" x="${x + 8.8}" y="${y + 11.6}" fill="#000000" font-size="0.6">${netOf(i, 1)}</text>`);
      hot.push(`<rect class="vexo-comp" x="${x}.000" y="${y}.000" width="10.000" height="10.000" data-ref="${ref}" fill="transparent"/>`);
      parts.push({ reference: ref, value: `${(i % 97) + 1}k`, footprint: 'R:0402', lcsc: `C${25000 + i}`, description: 'part', datasheet: '~',
                   x, y, bbox: [x, y, x + 10, y + 10], pin_count: PINS });
    }
  }
  const w = COLS * CELL, h = ROWS * CELL;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="-5.000 -5.000 ${w + 10}.000 ${h + 10}.000" preserveAspectRatio="xMidYMid meet">` +
    `<rect class="vexo-sheet-bg" x="-5.000" y="-5.000" width="${w + 10}.000" height="${h + 10}.000" fill="#fbfbf6"/>` +
    `<g class="vexo-sheet">${body.join('')}</g><g class="vexo-overlay">${hot.join('')}</g></svg>`;
  return { svg, meta: { view_box: [-5, -5, w + 10, h + 10], components: parts, comp_count: parts.length, sub_sheets: [] } };
}

function viewerScript() {
  const dir = path.join(source, 'assets', 'viewer');
  return readdirSync(dir).filter((n) => n.endsWith('.js')).sort().map((n) => readFileSync(path.join(dir, n), 'utf8')).join('');
}

// The page as `embed` writes it: the sheet both on its own and as the
// bundle's root, so search reads nets from the bundled text.
function writePage(sheet) {
  const template = readFileSync(path.join(source, 'assets', 'index.html'), 'utf8');
  const data = `window.__SCH__=${JSON.stringify(sheet)};window.__SHEETS__={"__root__":${JSON.stringify(sheet)}};`.replace(/<\//g, '<\\/');
  const file = path.join(outDir, 'viewer_bench.html');
  writeFileSync(file, template.replace('<script src="viewer.js"></script>', () => `<script>${data}</script>\n<script>${viewerScript()}</script>`));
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

  // Clicks on wires: the handler finds the net under the pointer (a thin
  // wire is found by the widened hit test) and lights it.
  VexoSch.fit();
  await frame();
  const wires = [...svg.querySelectorAll('.vexo-sheet > path[data-net]')];
  const clickWire = (wire) => {
    const r = wire.getBoundingClientRect();
    const x = r.left + r.width / 2 + 0.6, y = r.top + r.height / 2;
    svg.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: x, clientY: y }));
    return document.getElementById('netname').textContent;
  };
  out.firstNet = await timed(() => clickWire(wires[0]));
  const netHandler = [], netFrame = [], netMisses = [];
  for (let i = 1; i <= 40; i++) {
    const wire = wires[(i * 4001) % wires.length];
    let name = '';
    const [h, f] = await timed(() => { name = clickWire(wire); });
    if (name !== wire.getAttribute('data-net')) netMisses.push(wire.getAttribute('data-net'));
    netHandler.push(h); netFrame.push(f);
  }
  out.netHandler = stats(netHandler);
  out.netFrame = stats(netFrame);
  out.netMisses = netMisses.length;
  const gnd = [], gndFrame = [];
  for (let i = 0; i < 10; i++) {
    VexoSch.lightNet(null);
    const [h, f] = await timed(() => VexoSch.lightNet(i % 2 ? 'GND' : '+3V3'));
    gnd.push(h); gndFrame.push(f);
  }
  out.bigNetHandler = stats(gnd);
  out.bigNetFrame = stats(gndFrame);
  out.bigNetSize = svg.querySelectorAll('.vexo-sheet [data-net="GND"]').length;

  // Search keystrokes, after "/" has opened the box (which builds the index
  // of every bundled sheet).
  const q = document.getElementById('q');
  const type = (text) => { q.value = text; q.dispatchEvent(new Event('input', { bubbles: true })); };
  out.openSearch = await timed(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '/', bubbles: true, cancelable: true })));
  out.firstKey = await timed(() => type('u'));
  const keyHandler = [], keyFrame = [];
  const words = ['u1', 'u12', 'u123', 'u12', 'u1', 'u', '', 's', '/s', '/si', '/sig', '/sig1', '/sig12', '/sig1', '1', '1k', '10', 'c25', 'c251', 'gnd'];
  for (let i = 0; i < 60; i++) {
    const [h, f] = await timed(() => type(words[i % words.length]));
    keyHandler.push(h); keyFrame.push(f);
  }
  out.keyHandler = stats(keyHandler);
  out.keyFrame = stats(keyFrame);
  return out;
}

const DESIGN_ROOT = process.env.VEXO_DESIGN_ROOT || '/usr/share/kicad/demos/vme-wren/vme-wren.kicad_sch';

// The embed page of the design, and the key and drawing size of its largest
// instance; null when the program or the design is missing.
function writeDesignPage() {
  const bin = process.env.VEXO_BIN || path.join(source, 'build', 'vexo-schematic');
  if (!existsSync(bin) || !existsSync(DESIGN_ROOT)) return null;
  const file = path.join(outDir, 'viewer_bench_design.html');
  execFileSync(bin, ['embed', '--file', DESIGN_ROOT, '--out', file], { stdio: ['ignore', 'ignore', 'ignore'] });
  const html = readFileSync(file, 'utf8');
  const m = html.match(/<script>window\.__DESIGN__=([\s\S]*?);<\/script>/);
  if (!m) return null;
  const design = JSON.parse(m[1].replace(/<\\\//g, '</'));
  let largest = { key: '__root__', bytes: 0 };
  for (const inst of design.instances) {
    const bytes = (inst.svg || '').length;
    if (bytes > largest.bytes) largest = { key: inst.key, bytes };
  }
  return { file, largest, instances: design.instances.length };
}

// Runs inside the page: opens every sheet from the sheet list, twice round,
// then the largest page five times from the root.
async function tourDesign(largest) {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const select = document.getElementById('sheetsel');
  const keys = [...select.options].filter((o) => !o.disabled).map((o) => o.value);
  async function open(key) {
    const t0 = performance.now();
    select.value = key;
    select.dispatchEvent(new Event('change'));
    const t1 = performance.now();
    await frame();
    return [t1 - t0, performance.now() - t0];
  }
  const best = new Map();
  for (let round = 0; round < 2; round++) {
    for (const key of keys.slice(1).concat(['__root__'])) {
      const [h, f] = await open(key);
      const was = best.get(key);
      if (!was || f < was[1]) best.set(key, [h, f]);
    }
  }
  const largestRuns = [];
  for (let i = 0; i < 5; i++) {
    await open('__root__');
    largestRuns.push(await open(largest));
  }
  let slowest = keys[0];
  for (const [key, v] of best) if (v[1] > best.get(slowest)[1]) slowest = key;
  return { sheets: [...best.values()], largestRuns, slowest, doms: document.querySelectorAll('#svgbox svg').length };
}

// The renderer main thread's CPU time for one switch from the root to `key`
// (thread time of its tasks, from a trace): on a shared machine the wall
// time says more about the neighbours than about the page.
async function switchCpu(browser, tab, key) {
  const open = (k) => tab.evaluate(async (k) => {
    const select = document.getElementById('sheetsel');
    select.value = k;
    select.dispatchEvent(new Event('change'));
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  }, k);
  await open('__root__');
  await browser.startTracing(tab, { categories: TRACE_CATEGORIES });
  await open(key);
  return mainThreadCpu(await browser.stopTracing());
}

const TRACE_CATEGORIES = ['devtools.timeline', 'toplevel', 'disabled-by-default-devtools.timeline'];

// The thread time of the renderer main threads' tasks in a trace, in ms
// (a navigation may move the page to another renderer: all are counted).
function mainThreadCpu(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain')
    .map((e) => `${e.pid}/${e.tid}`));
  if (!mains.size) return NaN;
  return events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && mains.has(`${e.pid}/${e.tid}`))
    .reduce((sum, e) => sum + (e.tdur || 0), 0) / 1000;
}

const page = writePage(syntheticSheet());
const designPage = writeDesignPage();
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
let d = null;
if (designPage) {
  await browser.startTracing(tab, { categories: TRACE_CATEGORIES });
  const t1 = Date.now();
  await tab.goto(pathToFileURL(designPage.file).href);
  await tab.waitForSelector('#svgbox svg');
  await tab.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));
  const load = Date.now() - t1;
  const loadCpu = mainThreadCpu(await browser.stopTracing());
  d = { load, loadCpu, ...(await tab.evaluate(tourDesign, designPage.largest.key)) };
  d.largestCpu = await switchCpu(browser, tab, designPage.largest.key);
  d.slowestCpu = await switchCpu(browser, tab, d.slowest);
}
await browser.close();

const ms = (v) => v.toFixed(2) + ' ms';
const row = (name, s) => console.log(`${name.padEnd(34)} median ${ms(s.median)}  p95 ${ms(s.p95)}  max ${ms(s.max)}`);
console.log(`synthetic sheet: ${r.elements} drawing elements, ${COLS * ROWS} parts of ${PINS} pins`);
console.log(`${'page load to first frame'.padEnd(34)} ${loadMs} ms`);
console.log(`${'first hover (builds stroke index)'.padEnd(34)} handler ${ms(r.firstHover[0])}  to frame ${ms(r.firstHover[1])}`);
row('hover, new part: handler', r.hoverHandler);
row('hover, new part: to frame', r.hoverFrame);
row('hover, same part: handler', r.samePart);
console.log(`${'hover, same part: class writes'.padEnd(34)} ${r.samePart.classWrites} (30 moves)`);
row('wheel notch: handler', r.wheelHandler);
row('wheel notch: to frame', r.wheelFrame);
console.log(`${'viewBox writes for 25 wheel events'.padEnd(34)} ${r.burstWrites} (one frame)`);
console.log(`${'first net click'.padEnd(34)} handler ${ms(r.firstNet[0])}  to frame ${ms(r.firstNet[1])}`);
row('net click on a wire: handler', r.netHandler);
row('net click on a wire: to frame', r.netFrame);
console.log(`${'net clicks that missed their wire'.padEnd(34)} ${r.netMisses} of 40`);
row(`light GND/+3V3 (${r.bigNetSize}): handler`, r.bigNetHandler);
row(`light GND/+3V3: to frame`, r.bigNetFrame);
console.log(`${'"/" opens search (builds index)'.padEnd(34)} handler ${ms(r.openSearch[0])}  to frame ${ms(r.openSearch[1])}`);
console.log(`${'first search keystroke'.padEnd(34)} handler ${ms(r.firstKey[0])}  to frame ${ms(r.firstKey[1])}`);
row('search keystroke: handler', r.keyHandler);
row('search keystroke: to frame', r.keyFrame);
if (d) {
  const stats = (xs) => { const v = [...xs].sort((a, b) => a - b); return { median: v[v.length >> 1], p95: v[Math.floor(v.length * 0.95)], max: v[v.length - 1] }; };
  const kb = (designPage.largest.bytes / 1024).toFixed(0);
  console.log(`design ${path.basename(DESIGN_ROOT)}: ${designPage.instances} sheet instances; drawings in the DOM after the tour: ${d.doms}`);
  console.log(`${'design page load to first frame'.padEnd(34)} ${d.load} ms  main-thread CPU ${ms(d.loadCpu)}`);
  row('sheet switch: handler', stats(d.sheets.map((x) => x[0])));
  row('sheet switch: to frame', stats(d.sheets.map((x) => x[1])));
  const runs = d.largestRuns.map((x) => x[1]);
  console.log(`${`switch to the largest page (${kb} KB)`.padEnd(34)} best ${ms(Math.min(...runs))}  median ${ms(stats(runs).median)}  main-thread CPU ${ms(d.largestCpu)}  (${designPage.largest.key})`);
  console.log(`${'switch to the slowest sheet'.padEnd(34)} main-thread CPU ${ms(d.slowestCpu)}  (${d.slowest})`);
}

// The net navigator on the same design page: every sheet opened in turn,
// and on each the panel for GND opened (the net lit on the sheet, the sheets
// and pins listed); the handler is timed.
if (designPage) {
  const designBrowser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const designTab = await designBrowser.newPage({ viewport: { width: 1600, height: 1000 } });
  await designTab.goto(pathToFileURL(designPage.file).href);
  await designTab.waitForSelector('#svgbox svg');
  const d = await designTab.evaluate(async () => {
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const keys = [...document.querySelectorAll('#sheetsel option')].filter((o) => !o.disabled).map((o) => o.value);
    const handler = [], toFrame = [];
    let sheets = 0, pins = 0;
    for (const key of keys) {
      const select = document.getElementById('sheetsel');
      select.value = key;
      select.dispatchEvent(new Event('change'));
      VexoSch.openNet(null);
      await frame();
      const t0 = performance.now();
      VexoSch.openNet('GND');
      handler.push(performance.now() - t0);
      await frame();
      toFrame.push(performance.now() - t0);
      sheets = document.querySelectorAll('#netchip .nn-sheet').length;
      pins = document.querySelectorAll('#netchip .nn-pin').length;
    }
    const stats = (xs) => { const s = [...xs].sort((a, b) => a - b); return { median: s[s.length >> 1], p95: s[Math.floor(s.length * 0.95)], max: s[s.length - 1] }; };
    return { keys: keys.length, sheets, pins, handler: stats(handler), toFrame: stats(toFrame) };
  });
  await designBrowser.close();
  console.log(`${path.basename(DESIGN_ROOT)}: ${d.keys} sheets; the GND panel lists ${d.sheets} sheets, ${d.pins} pins`);
  row('net panel for GND, each sheet: handler', d.handler);
  row('net panel for GND, each sheet: to frame', d.toFrame);
}

// The same viewer on a real design of many sheets: BOM sorts and the phone drawer.
const { designFigures } = await import('./viewer_design_bench.mjs');
await designFigures(chromium, { outDir, viewer: viewerScript(), page: designPage && designPage.file });
