// Screenshots of the viewer page for a look by eye: the bundled example
// embedded with its child sheets, in a wide and a narrow window, idle and
// with a part hovered and pinned.
//
//   node tools/screenshots.mjs [vexo-schematic binary] [output folder]
//
// Defaults: build/vexo-schematic and a fresh folder under the system's
// temporary directory. The PNGs are scratch files; nothing here is kept.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = path.resolve(process.argv[2] || process.env.VEXO_BIN || path.join(root, 'build', 'vexo-schematic'));
const out = process.argv[3] ? path.resolve(process.argv[3]) : mkdtempSync(path.join(tmpdir(), 'vexo-shots-'));
mkdirSync(out, { recursive: true });

const page = path.join(out, 'example.html');
const examples = path.join(root, 'examples');
execFileSync(bin, ['embed', '--file', path.join(examples, 'top.kicad_sch'), '--out', page, '--sheet-dir', examples],
             { stdio: 'inherit' });

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-first-run'],
});

async function shoot(name, width, height, act) {
  const tab = await browser.newPage({ viewport: { width, height } });
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForSelector('#svgbox svg');
  if (act) await act(tab);
  await tab.waitForTimeout(300);
  await tab.screenshot({ path: path.join(out, name + '.png') });
  await tab.close();
}

async function hoverFirstPart(tab) {
  const box = await tab.locator('.vexo-comp').first().boundingBox();
  if (box) await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

async function pinFirstPart(tab) {
  await hoverFirstPart(tab);
  const box = await tab.locator('.vexo-comp').first().boundingBox();
  if (box) await tab.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

await shoot('wide', 1400, 820);
await shoot('wide-hover', 1400, 820, hoverFirstPart);
await shoot('wide-pinned', 1400, 820, pinFirstPart);
await shoot('narrow', 420, 760);
await shoot('narrow-hover', 420, 760, hoverFirstPart);
await browser.close();
console.log(out);
