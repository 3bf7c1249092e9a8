// The Altium drawing covers what Altium itself printed: recall and precision
// of ink against each sheet's page of the Smart PDF (tools/fidelity.mjs) at
// least 0.85 on each pair present. Skips without the corpus, the measuring
// tool, pdftoppm or chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { altiumMissing, measureAltiumPairs, sourceDir } from '../../tools/fidelity.mjs';

const bin = process.env.VEXO_BIN || path.join(sourceDir, 'build', 'vexo-schematic');
const why = altiumMissing();

test('the Altium drawing reproduces Altium\'s printed ink on every corpus page', { skip: why || false, timeout: 900000 }, () => {
  for (const r of measureAltiumPairs(bin)) {
    assert.ok(r.recall >= 0.85, `${r.name}: recall ${r.recall}`);
    assert.ok(r.precision >= 0.85, `${r.name}: precision ${r.precision}`);
  }
});
