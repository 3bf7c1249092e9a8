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
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.dirname(here);
export const corpusDir = process.env.VEXO_CORPUS_DIR || path.join(sourceDir, '..', 'shared', 'corpus');
export const inkTool = path.join(sourceDir, '..', 'shared', 'tools', 'ink-fidelity.mjs');
export const chromium = '/usr/bin/chromium';
export const pdfTool = path.join(sourceDir, '..', 'shared', 'tools', 'pdf-fidelity.mjs');

// The pairs present, sorted by name; empty when the corpus is absent.
export function pairs() {
  const dir = path.join(corpusDir, 'kicad_svg');
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((f) => f.endsWith('.kicad_sch') && existsSync(path.join(dir, f + '.svg')))
    .sort()
    .map((f) => ({ name: f.replace(/\.kicad_sch$/, ''), sheet: path.join(dir, f), kicad: path.join(dir, f + '.svg') }));
}

// Why the measure cannot run here, or null when it can.
export function missing() {
  if (!existsSync(inkTool)) return `no ${inkTool}`;
  if (!existsSync(chromium)) return `no ${chromium}`;
  if (!existsSync(path.join(sourceDir, 'node_modules', 'playwright-core'))) return 'no node_modules (npm ci)';
  if (pairs().length === 0) return 'no corpus pairs';
  return null;
}

// [{name, recall, precision}] for every pair.
export function measurePairs(bin, pngDir = null) {
  const out = mkdtempSync(path.join(tmpdir(), 'vexo-fidelity-'));
  const env = { ...process.env };
  delete env.KICAD_SERVICE_API;
  try {
    return pairs().map((p, i) => {
      const svg = path.join(out, `${i}.svg`);
      execFileSync(bin, ['render', '--file', p.sheet, '--out', svg, '--drawing', 'full'], { env, stdio: 'pipe' });
      const args = [inkTool, p.kicad, svg];
      if (pngDir) args.push('--png', path.join(pngDir, p.name.replace(/\s+/g, '_')));
      const res = JSON.parse(execFileSync('node', args, { cwd: sourceDir, encoding: 'utf8' }).trim().split('\n').pop());
      return { name: p.name, recall: res.recall, precision: res.precision };
    });
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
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
  const out = mkdtempSync(path.join(tmpdir(), 'vexo-fidelity-'));
  try {
    return pairs.map((p, i) => {
      const svg = path.join(out, `${i}.svg`);
      execFileSync(bin, ['render', '--file', p.sheet, '--out', svg], { stdio: 'pipe' });
      const args = [pdfTool, p.pdf, String(p.page), svg];
      if (pngDir) args.push('--png', path.join(pngDir, p.name.replace(/[\s/]+/g, '_')));
      const res = JSON.parse(execFileSync('node', args, { cwd: sourceDir, encoding: 'utf8' }).trim().split('\n').pop());
      return { name: p.name, recall: res.recall, precision: res.precision };
    });
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

export const measureEaglePairs = (bin, pngDir = null) => measurePdfPairs(bin, eaglePairs(), pngDir);
export const measureAltiumPairs = (bin, pngDir = null) => measurePdfPairs(bin, altiumPairs(), pngDir);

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
  else print(measurePairs(bin, pngDir));
  const whyEagle = eagleMissing();
  if (whyEagle) console.log(`fidelity: EAGLE pairs skipped (${whyEagle})`);
  else print(measureEaglePairs(bin, pngDir));
  const whyAltium = altiumMissing();
  if (whyAltium) console.log(`fidelity: Altium pairs skipped (${whyAltium})`);
  else print(measureAltiumPairs(bin, pngDir));
}
