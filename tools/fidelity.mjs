// make fidelity: how much of KiCad's own drawing the built-in full drawing
// reproduces, on every KiCad/SVG pair of the corpus (kicad_svg/NAME.kicad_sch
// beside NAME.kicad_sch.svg). Renders each sheet with `render --drawing full`
// (no render service), measures it with ../shared/tools/ink-fidelity.mjs and
// prints one line per pair: name, recall, precision. EAGLE and Altium sheets
// are measured the same way against the PDF their own tool printed of them
// (eaglePairs(): eagle/NAME.sch beside NAME.pdf, one sheet on page 1;
// altiumPairs(): the Smart PDF of a hierarchy), with
// ../shared/tools/pdf-fidelity.mjs, which needs pdftoppm.
// Usage: node tools/fidelity.mjs BIN [--png DIR]
// measurePairs(), measureEaglePairs() and measureAltiumPairs() are also what
// the fidelity tests use.
// The KiCad table gives both readings: the default one (4 px/mm, 0.5 mm) and
// the strict one (10 px/mm, 0.1 mm). When kicad-cli is installed, every sheet
// of every KiCad demo design is measured too against KiCad's own export of it
// (made into a temporary folder); each demo design is rendered as a project
// root, so its own drawing sheet and text variables apply. The KiCad 4/5
// demo designs (under /opt/kicad5 when unpacked) follow, each sheet instance
// drawn as `render --sheet` draws it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.dirname(here);
export const corpusDir = process.env.VEXO_CORPUS_DIR || path.join(sourceDir, '..', 'shared', 'corpus');
export const inkTool = path.join(sourceDir, '..', 'shared', 'tools', 'ink-fidelity.mjs');
export const chromium = '/usr/bin/chromium';
export const pdfTool = path.join(sourceDir, '..', 'shared', 'tools', 'pdf-fidelity.mjs');

// The pairs present, sorted by name; empty when the corpus is absent. KiCad
// 4/5 legacy designs (kicad5/DESIGN/NAME.sch beside NAME.sch.svg) follow,
// named "legacy: NAME"; they are rendered in place, beside their symbol cache.
export function pairs() {
  const dir = path.join(corpusDir, 'kicad_svg');
  const modern = !existsSync(dir) ? [] : readdirSync(dir)
    .filter((f) => f.endsWith('.kicad_sch') && existsSync(path.join(dir, f + '.svg')))
    .sort()
    .map((f) => ({ name: f.replace(/\.kicad_sch$/, ''), sheet: path.join(dir, f), kicad: path.join(dir, f + '.svg') }));
  return modern.concat(legacyPairs());
}

function legacyPairs() {
  const root = path.join(corpusDir, 'kicad5');
  if (!existsSync(root)) return [];
  const out = [];
  for (const design of readdirSync(root).sort()) {
    const dir = path.join(root, design);
    if (!existsSync(dir) || !statSync(dir).isDirectory()) continue;
    for (const f of readdirSync(dir).sort()) {
      if (f.endsWith('.sch') && existsSync(path.join(dir, f + '.svg')))
        out.push({ name: 'legacy: ' + f.replace(/\.sch$/, ''), sheet: path.join(dir, f), kicad: path.join(dir, f + '.svg') });
    }
  }
  return out;
}

// Why the measure cannot run here, or null when it can.
export function missing() {
  if (!existsSync(inkTool)) return `no ${inkTool}`;
  if (!existsSync(chromium)) return `no ${chromium}`;
  if (!existsSync(path.join(sourceDir, 'node_modules', 'playwright-core'))) return 'no node_modules (npm ci)';
  if (pairs().length === 0) return 'no corpus pairs';
  return null;
}

// The environment `render` runs in: no render service, so the drawing is the
// program's own.
function renderEnv() {
  const env = { ...process.env };
  delete env.KICAD_SERVICE_API;
  return env;
}

// A scratch folder for `body`, removed afterwards whatever happens.
function inScratch(prefix, body) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  try {
    return body(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Every corpus pair drawn in full by `bin`, then read by `read(pair, svg, png)`
// (png: the ink tool's --png arguments when `pngDir` is given, else []).
function readCorpusPairs(bin, pngDir, read) {
  const env = renderEnv();
  return inScratch('vexo-fidelity-', (out) => pairs().map((p, i) => {
    const svg = path.join(out, `${i}.svg`);
    execFileSync(bin, ['render', '--file', p.sheet, '--out', svg, '--drawing', 'full'], { env, stdio: 'pipe' });
    const png = pngDir ? ['--png', path.join(pngDir, p.name.replace(/\s+/g, '_'))] : [];
    return { name: p.name, ...read(p, svg, png) };
  }));
}

// [{name, recall, precision}] for every pair.
export function measurePairs(bin, pngDir = null) {
  return readCorpusPairs(bin, pngDir, (p, svg, png) => inkReading(p.kicad, svg, png));
}

// The EAGLE sheets that have EAGLE's own PDF beside them, sorted by name;
// empty when the corpus is absent. Each PDF prints its one sheet on page 1.
export function eaglePairs() {
  const dir = path.join(corpusDir, 'eagle');
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((f) => f.endsWith('.sch') && existsSync(path.join(dir, f.replace(/\.sch$/, '.pdf'))))
    .sort()
    .map((f) => ({ name: f.replace(/\.sch$/, ''), sheet: path.join(dir, f), pdf: path.join(dir, f.replace(/\.sch$/, '.pdf')), page: 1 }));
}

// Altium hierarchies printed by Altium to one Smart PDF: the sheets in page
// order (each page's title block names its sheet).
const altiumPrints = [
  { dir: 'altium/ploopy_classic2_base', pdf: 'Base-R1_007.pdf',
    sheets: ['Base', 'LittleButtons', 'LEDs', 'Mechanical', 'MCU', 'MouseSensor', 'Regulators', 'USB',
      'VerticalPCBConnection'] },
  { dir: 'altium/ploopy_classic2_vertical', pdf: 'Vertical-R1_007.pdf',
    sheets: ['Vertical', 'BigButtons', 'Mechanical', 'ScrollWheel', 'VerticalPCBConnection'] },
];

// The Altium sheet/PDF-page pairs present: [{name, sheet, pdf, page}].
export function altiumPairs() {
  const out = [];
  for (const print of altiumPrints) {
    const dir = path.join(corpusDir, print.dir);
    const pdf = path.join(dir, print.pdf);
    if (!existsSync(pdf)) continue;
    print.sheets.forEach((name, i) => {
      const sheet = path.join(dir, `${name}.SchDoc`);
      if (existsSync(sheet)) out.push({ name: `${path.basename(print.dir)}/${name}`, sheet, pdf, page: i + 1 });
    });
  }
  return out;
}

function onPath(program) {
  return (process.env.PATH || '').split(path.delimiter).some((d) => d && existsSync(path.join(d, program)));
}

// Why a PDF measure over `pairs` cannot run here, or null when it can.
function pdfMissing(pairs, what) {
  if (!existsSync(pdfTool)) return `no ${pdfTool}`;
  if (!existsSync(chromium)) return `no ${chromium}`;
  if (!onPath('pdftoppm')) return 'no pdftoppm (poppler-utils)';
  if (!existsSync(path.join(sourceDir, 'node_modules', 'playwright-core'))) return 'no node_modules (npm ci)';
  if (pairs.length === 0) return `no ${what} corpus pairs`;
  return null;
}

export const eagleMissing = () => pdfMissing(eaglePairs(), 'EAGLE');
export const altiumMissing = () => pdfMissing(altiumPairs(), 'Altium');

// [{name, recall, precision}] for every sheet/PDF-page pair.
function measurePdfPairs(bin, pairs, pngDir) {
  return inScratch('vexo-fidelity-', (out) => pairs.map((p, i) => {
    const svg = path.join(out, `${i}.svg`);
    execFileSync(bin, ['render', '--file', p.sheet, '--out', svg], { stdio: 'pipe' });
    const args = [pdfTool, p.pdf, String(p.page), svg];
    if (pngDir) args.push('--png', path.join(pngDir, p.name.replace(/[\s/]+/g, '_')));
    const res = JSON.parse(execFileSync('node', args, { cwd: sourceDir, encoding: 'utf8' }).trim().split('\n').pop());
    return { name: p.name, recall: res.recall, precision: res.precision };
  }));
}

export const measureEaglePairs = (bin, pngDir = null) => measurePdfPairs(bin, eaglePairs(), pngDir);
export const measureAltiumPairs = (bin, pngDir = null) => measurePdfPairs(bin, altiumPairs(), pngDir);

// --- Both readings, and the KiCad demo designs against kicad-cli ---

export const kicadCli = '/usr/bin/kicad-cli';
export const demosDir = process.env.VEXO_DEMOS_DIR || '/usr/share/kicad/demos';
export const strictArgs = ['--px', '10', '--tol', '0.1'];

// {recall, precision} of OURS against KICAD, with extra ink-fidelity arguments.
export function inkReading(kicadSvg, oursSvg, extra = []) {
  const out = execFileSync('node', [inkTool, kicadSvg, oursSvg, ...extra], { cwd: sourceDir, encoding: 'utf8' });
  const res = JSON.parse(out.trim().split('\n').pop());
  return { recall: res.recall, precision: res.precision };
}

// Sheet files of a schematic (Sheetname → Sheetfile), in file order: each
// sheet name is followed by its file within the same sheet box.
function childSheets(file) {
  const text = readFileSync(file, 'utf8');
  const out = [];
  const nameRe = /\(property\s+"Sheet ?name"\s+"([^"]*)"/g;
  const fileRe = /\(property\s+"Sheet ?file"\s+"([^"]*)"/g;
  for (const m of text.matchAll(nameRe)) {
    fileRe.lastIndex = m.index;
    const f = fileRe.exec(text);
    if (f) out.push({ name: m[1], file: f[1] });
  }
  return out;
}

// The design roots under `dir`: every project file (`proExt`) with a
// schematic (`schExt`) of the same name beside it, sorted.
function projectRoots(dir, proExt, schExt) {
  if (!existsSync(dir)) return [];
  const roots = [];
  const walk = (at, depth) => {
    for (const e of readdirSync(at, { withFileTypes: true })) {
      const p = path.join(at, e.name);
      if (e.isDirectory() && depth < 4) walk(p, depth + 1);
      else if (e.name.endsWith(proExt)) {
        const sch = p.slice(0, -proExt.length) + schExt;
        if (existsSync(sch)) roots.push(sch);
      }
    }
  };
  walk(dir, 0);
  return roots.sort();
}

// The demo designs: every .kicad_pro with a schematic of the same name.
export const demoRoots = () => projectRoots(demosDir, '.kicad_pro', '.kicad_sch');

// kicad-cli's SVG of every sheet instance of the design at `root`, exported
// into `outDir` (the root as ROOT.svg, a child as ROOT-NAME[-NAME…].svg),
// each with the file drawn there and its instance's sheet path ("/" for the
// root, "/A/B/" below). `children(file)` lists a sheet's boxes as
// {name, file}; `label(prefix, sheetPath)` names a child's row.
function exportedSheetPairs(root, outDir, ext, baseDir, children, label) {
  const stem = path.basename(root, ext);
  execFileSync(kicadCli, ['sch', 'export', 'svg', '-o', outDir, root], { stdio: 'pipe' });
  const pairs = [];
  const seen = new Set();
  const visit = (file, prefix, sheetPath, depth) => {
    const kicad = path.join(outDir, `${prefix}.svg`);
    if (existsSync(kicad) && !seen.has(kicad)) {
      seen.add(kicad);
      const name = path.relative(baseDir, file) + (sheetPath === '/' ? '' : ` [${label(prefix.slice(stem.length + 1), sheetPath)}]`);
      pairs.push({ name, sheet: file, kicad, root: file === root, sheetPath });
    }
    if (depth > 8 || !existsSync(file)) return;
    for (const c of children(file))
      visit(path.join(path.dirname(root), c.file), `${prefix}-${c.name.replace(/[\/ ]/g, '_')}`, `${sheetPath}${c.name}/`, depth + 1);
  };
  visit(root, stem, '/', 0);
  return pairs;
}

// KiCad's SVG of every sheet of the KiCad 6+ design at `root`.
export const demoSheetPairs = (root, outDir) =>
  exportedSheetPairs(root, outDir, '.kicad_sch', demosDir, childSheets, (suffix) => suffix);

// How `render` draws the sheet KiCad exported: a child as its instance in the
// design (its references, page and the project's drawing sheet), as KiCad
// exports it, not as a file of its own.
export function demoRenderArgs(root, pair, out) {
  const args = ['render', '--file', pair.root ? pair.sheet : root, '--out', out, '--drawing', 'full'];
  return pair.root ? args : args.concat(['--sheet', pair.sheetPath]);
}

// True when the project beside the schematic `root` names its own drawing sheet.
export function hasOwnDrawingSheet(root) {
  try {
    const pro = JSON.parse(readFileSync(root.replace(/\.kicad_sch$/, '.kicad_pro'), 'utf8'));
    return Boolean(pro.schematic && pro.schematic.page_layout_descr_file);
  } catch {
    return false;
  }
}

// Both readings for every sheet instance of every design in `roots`,
// exported by kicad-cli (`sheetPairs`) and drawn as `renderArgs(root, pair,
// svg)` says; `keep(pair)` picks the pairs measured. [] without kicad-cli.
function measureDesignPairs(bin, roots, sheetPairs, renderArgs, pngDir, pngPrefix, keep = () => true) {
  if (!existsSync(kicadCli)) return [];
  const env = renderEnv();
  return inScratch('vexo-demos-', (tmp) => roots.flatMap((root, i) => {
    const dir = path.join(tmp, String(i));
    let pairs = [];
    try { pairs = sheetPairs(root, dir).filter(keep); } catch { return []; }
    return pairs.map((p, j) => {
      const svg = path.join(dir, `ours-${j}.svg`);
      execFileSync(bin, renderArgs(root, p, svg), { env, stdio: 'pipe' });
      const extra = pngDir ? ['--png', path.join(pngDir, `${pngPrefix}-${i}-${j}`)] : [];
      return { name: p.name, root: p.root, ...withStrict(p.kicad, svg, extra) };
    });
  }));
}

// Both readings for every sheet of every demo design (only the root pages
// of designs with their own drawing sheet when `ownSheetRootsOnly`); []
// without kicad-cli.
export function measureDemoPairs(bin, pngDir = null, ownSheetRootsOnly = false) {
  const roots = ownSheetRootsOnly ? demoRoots().filter(hasOwnDrawingSheet) : demoRoots();
  return measureDesignPairs(bin, roots, demoSheetPairs, demoRenderArgs, pngDir, 'demo',
                            (p) => !ownSheetRootsOnly || p.root);
}

// --- KiCad 4/5 demo designs against kicad-cli ---

export const legacyDemosDir = process.env.VEXO_LEGACY_DEMOS_DIR || '/opt/kicad5/usr/share/kicad/demos';

// The legacy demo designs: every .pro with a .sch of the same name.
export const legacyDemoRoots = () => projectRoots(legacyDemosDir, '.pro', '.sch');

// Sheet boxes of a legacy sheet ($Sheet … F0 "name" … F1 "file" … $EndSheet), in file order.
function legacyChildSheets(file) {
  const out = [];
  for (const m of readFileSync(file, 'latin1').matchAll(/\$Sheet\b([\s\S]*?)\$EndSheet/g)) {
    const name = (m[1].match(/^F0 "([^"]*)"/m) || [])[1];
    const f = (m[1].match(/^F1 "([^"]*)"/m) || [])[1];
    if (name !== undefined && f) out.push({ name, file: f });
  }
  return out;
}

// KiCad's SVG of every sheet instance of the legacy design at `root`.
const legacyDemoSheetPairs = (root, outDir) =>
  exportedSheetPairs(root, outDir, '.sch', legacyDemosDir, legacyChildSheets, (suffix, sheetPath) => sheetPath);

// Both readings for every sheet instance of every legacy demo design; []
// without kicad-cli or the demos. KiCad 9's command line links no symbol of
// a legacy sheet to its cache, so its export lacks their bodies and pins:
// recall is the measure there, precision says little.
export function measureLegacyDemoPairs(bin, pngDir = null) {
  return measureDesignPairs(bin, legacyDemoRoots(), legacyDemoSheetPairs, legacyRenderArgs, pngDir, 'legacy');
}

// How `render` draws a legacy sheet instance: from the legacy root, at the
// pair's sheet path ("/" for the root itself).
function legacyRenderArgs(root, pair, out) {
  return ['render', '--file', root, '--sheet', pair.sheetPath, '--out', out, '--drawing', 'full'];
}

// The KiCad 9 demos are these legacy designs as later KiCad saved them, with
// their symbols inside: kicad-cli draws their bodies, so its export of the
// copy measures precision too. Both readings for every legacy sheet instance
// whose design has such a copy, the legacy root drawn with the copy's sheet
// path; [] without kicad-cli. Listed only: some copies were edited since.
export function measureLegacyCopyPairs(bin, pngDir = null) {
  const copyOf = (root) => path.join(demosDir, path.relative(legacyDemosDir, root).replace(/\.sch$/, '.kicad_sch'));
  const roots = legacyDemoRoots().filter((root) => existsSync(copyOf(root)));
  return measureDesignPairs(bin, roots, (root, dir) => demoSheetPairs(copyOf(root), dir), legacyRenderArgs, pngDir,
                            'legacy-copy');
}

function withStrict(kicad, ours, extra = []) {
  const loose = inkReading(kicad, ours, extra);
  const strict = inkReading(kicad, ours, strictArgs);
  return { ...loose, strictRecall: strict.recall, strictPrecision: strict.precision };
}

// Both readings for every corpus pair.
export function measurePairsBothReadings(bin, pngDir = null) {
  return readCorpusPairs(bin, pngDir, (p, svg, png) => withStrict(p.kicad, svg, png));
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

function printTable(title, rows) {
  const w = Math.max(28, ...rows.map((r) => r.name.length));
  console.log(`\n${title}`);
  console.log(`${'sheet'.padEnd(w)} recall  precision  strict-recall  strict-precision`);
  for (const r of rows)
    console.log(`${r.name.padEnd(w)} ${r.recall.toFixed(4)}  ${r.precision.toFixed(4)}     ${r.strictRecall.toFixed(4)}         ${r.strictPrecision.toFixed(4)}`);
  if (!rows.length) return;
  const min = (k) => Math.min(...rows.map((r) => r[k])).toFixed(4);
  const med = (k) => median(rows.map((r) => r[k])).toFixed(4);
  console.log(`${'minimum'.padEnd(w)} ${min('recall')}  ${min('precision')}     ${min('strictRecall')}         ${min('strictPrecision')}`);
  console.log(`${'median'.padEnd(w)} ${med('recall')}  ${med('precision')}     ${med('strictRecall')}         ${med('strictPrecision')}`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const bin = path.resolve(process.argv[2] || path.join(sourceDir, 'build', 'vexo-schematic'));
  const pngAt = process.argv.indexOf('--png');
  const pngDir = pngAt > 0 ? process.argv[pngAt + 1] : null;
  const print = (rows) => {
    console.log(`${'pair'.padEnd(44)} recall  precision`);
    for (const r of rows) console.log(`${r.name.padEnd(44)} ${r.recall.toFixed(4)}  ${r.precision.toFixed(4)}`);
  };
  const why = missing();
  if (why) console.log(`fidelity: KiCad pairs skipped (${why})`);
  else {
    printTable('corpus pairs (kicad_svg)', measurePairsBothReadings(bin, pngDir));
    if (existsSync(kicadCli)) {
      printTable(`KiCad demo sheets against ${kicadCli}`, measureDemoPairs(bin));
      if (legacyDemoRoots().length)
        printTable(`KiCad 4/5 demo sheets against ${kicadCli} (it draws no symbol bodies: recall is the measure)`,
          measureLegacyDemoPairs(bin, pngDir));
      if (legacyDemoRoots().length)
        printTable('KiCad 4/5 demo sheets against kicad-cli\'s export of their KiCad 9 copies (listed only: some copies were edited)',
          measureLegacyCopyPairs(bin, pngDir));
    } else console.log(`\ndemo sheets: skipped (no ${kicadCli})`);
  }
  const whyEagle = eagleMissing();
  if (whyEagle) console.log(`fidelity: EAGLE pairs skipped (${whyEagle})`);
  else print(measureEaglePairs(bin, pngDir));
  const whyAltium = altiumMissing();
  if (whyAltium) console.log(`fidelity: Altium pairs skipped (${whyAltium})`);
  else print(measureAltiumPairs(bin, pngDir));
}
