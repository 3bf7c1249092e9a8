// make fidelity: how much of KiCad's own drawing the built-in full drawing
// reproduces, on every KiCad/SVG pair of the corpus (kicad_svg/NAME.kicad_sch
// beside NAME.kicad_sch.svg). Renders each sheet with `render --drawing full`
// (no render service), measures it with ../shared/tools/ink-fidelity.mjs and
// prints one line per pair: name, recall, precision.
// Then the same for every EAGLE sheet beside the PDF EAGLE printed of it
// (eagle/NAME.sch and NAME.pdf, one sheet on page 1), measured with
// ../shared/tools/pdf-fidelity.mjs, which needs pdftoppm.
// Usage: node tools/fidelity.mjs BIN [--png DIR]
// measurePairs() and measureEaglePairs() are also what the fidelity tests use.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.dirname(here);
export const corpusDir = process.env.VEXO_CORPUS_DIR || path.join(sourceDir, '..', 'shared', 'corpus');
export const inkTool = path.join(sourceDir, '..', 'shared', 'tools', 'ink-fidelity.mjs');
export const pdfTool = path.join(sourceDir, '..', 'shared', 'tools', 'pdf-fidelity.mjs');
export const chromium = '/usr/bin/chromium';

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

// Why the EAGLE measure cannot run here, or null when it can.
export function eagleMissing() {
  if (!existsSync(pdfTool)) return `no ${pdfTool}`;
  if (!existsSync(chromium)) return `no ${chromium}`;
  if (!existsSync(path.join(sourceDir, 'node_modules', 'playwright-core'))) return 'no node_modules (npm ci)';
  try {
    execFileSync('pdftoppm', ['-v'], { stdio: 'pipe' });
  } catch (e) {
    if (e.code === 'ENOENT') return 'no pdftoppm (poppler-utils)';
  }
  if (eaglePairs().length === 0) return 'no EAGLE/PDF pairs';
  return null;
}

// [{name, recall, precision}] for every EAGLE/PDF pair.
export function measureEaglePairs(bin, pngDir = null) {
  const out = mkdtempSync(path.join(tmpdir(), 'vexo-fidelity-'));
  try {
    return eaglePairs().map((p, i) => {
      const svg = path.join(out, `${i}.svg`);
      execFileSync(bin, ['render', '--file', p.sheet, '--out', svg], { stdio: 'pipe' });
      const args = [pdfTool, p.pdf, String(p.page), svg];
      if (pngDir) args.push('--png', path.join(pngDir, p.name.replace(/\s+/g, '_')));
      const res = JSON.parse(execFileSync('node', args, { cwd: sourceDir, encoding: 'utf8' }).trim().split('\n').pop());
      return { name: p.name, recall: res.recall, precision: res.precision };
    });
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const bin = path.resolve(process.argv[2] || path.join(sourceDir, 'build', 'vexo-schematic'));
  const pngAt = process.argv.indexOf('--png');
  const pngDir = pngAt > 0 ? process.argv[pngAt + 1] : null;
  const print = (rows) => {
    for (const r of rows) console.log(`${r.name.padEnd(28)} ${r.recall.toFixed(4)}  ${r.precision.toFixed(4)}`);
  };
  const why = missing();
  if (why) {
    console.log(`fidelity: skipped (${why})`);
  } else {
    console.log(`${'pair'.padEnd(28)} recall  precision`);
    print(measurePairs(bin, pngDir));
  }
  const eagleWhy = eagleMissing();
  if (eagleWhy) {
    console.log(`EAGLE fidelity: skipped (${eagleWhy})`);
  } else {
    console.log(`${'EAGLE/PDF pair'.padEnd(28)} recall  precision`);
    print(measureEaglePairs(bin, pngDir));
  }
}
