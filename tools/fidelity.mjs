// make fidelity: how much of KiCad's own drawing the built-in full drawing
// reproduces, on every KiCad/SVG pair of the corpus (kicad_svg/NAME.kicad_sch
// beside NAME.kicad_sch.svg). Renders each sheet with `render --drawing full`
// (no render service), measures it with ../shared/tools/ink-fidelity.mjs and
// prints one line per pair: name, recall, precision.
// Usage: node tools/fidelity.mjs BIN [--png DIR]
// measurePairs() is also what the fidelity test uses.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.dirname(here);
export const corpusDir = process.env.VEXO_CORPUS_DIR || path.join(sourceDir, '..', 'shared', 'corpus');
export const inkTool = path.join(sourceDir, '..', 'shared', 'tools', 'ink-fidelity.mjs');
export const chromium = '/usr/bin/chromium';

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

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const bin = path.resolve(process.argv[2] || path.join(sourceDir, 'build', 'vexo-schematic'));
  const pngAt = process.argv.indexOf('--png');
  const why = missing();
  if (why) {
    console.log(`fidelity: skipped (${why})`);
    process.exit(0);
  }
  console.log(`${'pair'.padEnd(28)} recall  precision`);
  for (const r of measurePairs(bin, pngAt > 0 ? process.argv[pngAt + 1] : null))
    console.log(`${r.name.padEnd(28)} ${r.recall.toFixed(4)}  ${r.precision.toFixed(4)}`);
}
