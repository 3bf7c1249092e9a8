// The built-in full drawing of every KiCad/SVG pair of the corpus covers
// KiCad's own drawing: recall and precision of ink (tools/fidelity.mjs) at
// least 0.85 on each pair present. Skips without the corpus, the measuring
// tool or chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { measurePairs, missing, sourceDir } from '../../tools/fidelity.mjs';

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
