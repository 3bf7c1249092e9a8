// Opens every sheet instance of every KiCad demo design, in an embed page
// (from the sheet list, in Chromium: the sheet shown, its parts listed as its
// metadata says, one drawing in the page) and in serve (GET /state?sheet= for
// each instance), and compares each design's parts with kicad-cli's BOM
// (reference present; value, footprint and DNP equal). A development
// yardstick, not a test: prints one table row per design and a total.
//
//   node tools/design-tour.mjs [BIN] [NAME-FILTER]   (env VEXO_DEMOS, default
//   /usr/share/kicad/demos; needs kicad-cli for the BOM column)
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const BIN = path.resolve(process.argv[2] || path.join(here, '..', 'build', 'vexo-schematic'));
const only = process.argv[3];
const DEMOS = process.env.VEXO_DEMOS || '/usr/share/kicad/demos';
const OUT = mkdtempSync(path.join(tmpdir(), 'vexo-tour-'));

// Every demo design's root: the schematic named like its project.
function demoRoots(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...demoRoots(full));
    else if (entry.name.endsWith('.kicad_pro') && existsSync(full.replace(/\.kicad_pro$/, '.kicad_sch'))) found.push(full.replace(/\.kicad_pro$/, '.kicad_sch'));
  }
  return found.sort();
}
const roots = existsSync(DEMOS) ? demoRoots(DEMOS) : [];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });

function csvRows(text) {
  const rows = []; let row = [], cell = '', q = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (q) { if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') q = false; else cell += c; }
    else if (c === '"') q = true; else if (c === ',') { row.push(cell); cell = ''; }
    else if (c === '\n') { row.push(cell); rows.push(row); row = []; cell = ''; } else if (c !== '\r') cell += c;
  }
  if (cell || row.length) { row.push(cell); rows.push(row); }
  return rows;
}

function bomCompare(root, instances) {
  const file = path.join(OUT, path.basename(root) + '.bom.csv');
  try { execFileSync('kicad-cli', ['sch', 'export', 'bom', '-o', file, root], { stdio: 'ignore' }); } catch { return null; }
  const rows = csvRows(readFileSync(file, 'utf8'));
  const head = rows[0].map((h) => h.trim());
  const col = (n) => head.findIndex((h) => h.toLowerCase() === n);
  const cr = col('refs') >= 0 ? col('refs') : col('reference'), cv = col('value'), cf = col('footprint'), cd = col('dnp');
  const kicad = new Map();
  for (const r of rows.slice(1)) for (const ref of (r[cr] || '').split(/[, ]+/).filter(Boolean)) kicad.set(ref, [r[cv], r[cf], cd >= 0 ? !!(r[cd] || '').trim() : false]);
  const ours = new Map();
  for (const inst of instances) for (const c of (inst.meta && inst.meta.components) || []) {
    if (!c.reference || c.reference.startsWith('#') || c.exclude_from_bom) continue;
    ours.set(c.reference, [c.value || '', c.footprint || '', !!c.dnp]);
  }
  let both = 0, same = 0; const missing = [], extra = [], differ = [];
  for (const [ref, k] of kicad) {
    const o = ours.get(ref);
    if (!o) { missing.push(ref); continue; }
    both++;
    if (o[0] === k[0] && o[1] === k[1] && o[2] === k[2]) same++; else differ.push(`${ref}: ${JSON.stringify(o)} vs ${JSON.stringify(k)}`);
  }
  for (const ref of ours.keys()) if (!kicad.has(ref)) extra.push(ref);
  return { kicad: kicad.size, both, same, missing, extra, differ };
}

async function embedTour(root) {
  const out = path.join(OUT, path.basename(root, '.kicad_sch') + '.html');
  execFileSync(BIN, ['embed', '--file', root, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, KICAD_SERVICE_API: 'http://127.0.0.1:9' } });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto('file://' + out);
  await page.waitForSelector('#svgbox svg');
  const instances = await page.evaluate(() => window.__DESIGN__ ? window.__DESIGN__.instances.map((i) => ({ key: i.key, problem: i.problem, meta: i.meta })) : [{ key: '__root__', problem: '', meta: window.__SCH__.meta }]);
  let opened = 0; const failed = [];
  for (const inst of instances) {
    if (inst.problem) { failed.push(inst.key + ': ' + inst.problem); continue; }
    if (instances.length > 1) await page.selectOption('#sheetsel', inst.key);
    const got = await page.evaluate(() => ({ key: document.getElementById('sheetsel') ? document.getElementById('sheetsel').value : '__root__',
      refs: [...document.querySelectorAll('#complist .crow')].map((r) => r.getAttribute('data-ref')).sort(), svgs: document.querySelectorAll('#svgbox svg').length }));
    const want = ((inst.meta && inst.meta.components) || []).map((c) => c.reference).filter(Boolean).sort();
    const sameRefs = JSON.stringify([...new Set(got.refs)]) === JSON.stringify([...new Set(want)]);
    if (got.key === inst.key && got.svgs === 1 && sameRefs) opened++; else failed.push(inst.key + ` shown ${got.key} refs ${sameRefs}`);
  }
  await page.close();
  return { instances, opened, failed, errors };
}

async function serveTour(root, port) {
  const serve = spawn(BIN, ['serve', '--file', root, '--port', String(port)], { env: { ...process.env, VEXO_TEST_PORT_FORWARD: '127.0.0.1:9', KICAD_SERVICE_API: 'http://127.0.0.1:9' }, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await new Promise((ok, fail) => { let err = ''; serve.stderr.on('data', (c) => { err += c; if (err.includes('serving on')) ok(); }); serve.on('exit', (c) => fail(new Error('exit ' + c + err))); });
    const base = `http://127.0.0.1:${port}/`;
    const design = await (await fetch(base + 'design')).json();
    const keys = design.instances ? design.instances.filter((i) => !i.problem).map((i) => i.key) : ['__root__'];
    let opened = 0; const failed = [];
    for (const key of keys) {
      const s = await (await fetch(base + 'state' + (design.instances ? '?sheet=' + encodeURIComponent(key) : ''))).json();
      if (s.svg && s.svg.startsWith('<svg') && (!design.instances || s.sheet === key)) opened++; else failed.push(key);
    }
    return { count: design.instances ? design.instances.length : 1, opened, failed };
  } finally { serve.kill(); }
}

console.log('| design | instances | open in embed | open in serve | BOM refs found | BOM refs equal | console errors |');
console.log('|---|---|---|---|---|---|---|');
let port = 18700 + Math.floor(Math.random() * 500);
const rows = [];
for (const root of roots) {
  if (only && !root.includes(only)) continue;
  const name = path.basename(root, '.kicad_sch');
  const e = await embedTour(root);
  const s = await serveTour(root, port++);
  const b = bomCompare(root, e.instances);
  rows.push({ name, n: e.instances.length, embed: e.opened, serve: s.opened, problems: e.failed.length, errors: e.errors.length, bom: b });
  console.log(`| ${name} | ${e.instances.length} | ${e.opened} | ${s.opened} | ${b ? `${b.both}/${b.kicad}` : '-'} | ${b ? b.same : '-'} | ${e.errors.length} |` +
    (e.failed.length || s.failed.length ? ' ' + [...e.failed, ...s.failed.map((k) => 'serve ' + k)].slice(0, 3).join('; ') : '') +
    (b && (b.differ.length || b.missing.length || b.extra.length) ? ` bom: ${[...b.differ.slice(0, 2), ...b.missing.slice(0, 3).map((r) => 'missing ' + r), ...b.extra.slice(0, 3).map((r) => 'extra ' + r)].join('; ')}` : '') +
    (e.errors.length ? ' err: ' + e.errors[0].slice(0, 120) : ''));
}
await browser.close();
rmSync(OUT, { recursive: true, force: true });
const sum = (f) => rows.reduce((a, r) => a + f(r), 0);
console.log(`TOTAL designs ${rows.length} instances ${sum((r) => r.n)} embed ${sum((r) => r.embed)} serve ${sum((r) => r.serve)} bom refs ${sum((r) => r.bom ? r.bom.both : 0)}/${sum((r) => r.bom ? r.bom.kicad : 0)} same ${sum((r) => r.bom ? r.bom.same : 0)} console errors ${sum((r) => r.errors)}`);
