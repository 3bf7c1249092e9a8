// The built-in full drawing of every KiCad/SVG pair of the corpus covers
// KiCad's own drawing, and the EAGLE drawing of every EAGLE sheet with the
// PDF EAGLE printed of it covers that print: recall and precision of ink
// (tools/fidelity.mjs) at least 0.85 on each pair present. Skips without
// the corpus, the measuring tools, chromium or (EAGLE) pdftoppm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { existsSync } from 'node:fs';
import {
  demoRoots, eagleMissing, hasOwnDrawingSheet, kicadCli, measureDemoPairs, measureEaglePairs, measurePairs, missing,
  sourceDir,
} from '../../tools/fidelity.mjs';

const bin = process.env.VEXO_BIN || path.join(sourceDir, 'build', 'vexo-schematic');
const why = missing();

test('the full drawing reproduces KiCad\'s ink on every corpus pair', { skip: why || false, timeout: 900000 }, () => {
  for (const r of measurePairs(bin)) {
    assert.ok(r.recall >= 0.85, `${r.name}: recall ${r.recall}`);
    // KiCad 9's export of a legacy sheet draws no symbol bodies or pins
    // (its command line does not link the project's symbol cache), so the
    // ink it lacks says nothing about ours there.
    if (r.name.startsWith('legacy: ')) continue;
    assert.ok(r.precision >= 0.85, `${r.name}: precision ${r.precision}`);
  }
});

const eagleWhy = eagleMissing();

test('the EAGLE drawing reproduces EAGLE\'s printed ink on every corpus pair', { skip: eagleWhy || false, timeout: 900000 }, () => {
  for (const r of measureEaglePairs(bin)) {
    assert.ok(r.recall >= 0.85, `${r.name}: recall ${r.recall}`);
    assert.ok(r.precision >= 0.85, `${r.name}: precision ${r.precision}`);
  }
});

// A demo design with its own drawing sheet (vme-wren) is drawn with it: its
// root page reaches 0.95 against KiCad's export at the default reading.
// Skips without kicad-cli.
test('root pages of demo designs with their own drawing sheet match KiCad', {
  skip: why || (!existsSync(kicadCli) && `no ${kicadCli}`) || false, timeout: 900000,
}, () => {
  const rows = measureDemoPairs(bin, null, true);
  assert.equal(rows.length, demoRoots().filter(hasOwnDrawingSheet).length, 'every such root is measured');
  for (const r of rows) {
    assert.ok(r.recall >= 0.95, `${r.name}: recall ${r.recall}`);
    assert.ok(r.precision >= 0.95, `${r.name}: precision ${r.precision}`);
  }
});
