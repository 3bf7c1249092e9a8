// Screenshots of the viewer page for a look by eye: the bundled example
// embedded with its child sheets, in a wide and a narrow window, idle and
// with a part hovered and pinned; and the live page (with its header) served
// by a small local stand-in for the server.
//
//   node tools/screenshots.mjs [vexo-schematic binary] [output folder]
//
// Defaults: build/vexo-schematic and a fresh folder under the system's
// temporary directory. The PNGs are scratch files; nothing here is kept.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import http from 'node:http';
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

// The viewer script as the build joins it: assets/viewer/*.js in name order.
function viewerScript(assets) {
  const dir = path.join(assets, 'viewer');
  return readdirSync(dir).filter((n) => n.endsWith('.js')).sort().map((n) => readFileSync(path.join(dir, n), 'utf8')).join('');
}

// The live page needs a server: this one answers the page, the script and
// the sheet, and keeps every part's enrichment pending.
async function liveStandIn(sheet) {
  const assets = path.join(root, 'assets');
  const answers = {
    '/': ['text/html; charset=utf-8', readFileSync(path.join(assets, 'index.html'))],
    '/viewer.js': ['application/javascript', viewerScript(assets)],
    '/state': ['application/json', JSON.stringify({ name: 'top', svg: sheet.svg, meta: sheet.meta })],
    '/version': ['application/json', '{"name":"vexo-schematic","version":"0.5.1"}'],
    '/ui/pull': ['application/json', '{"cmds":[],"toasts":[]}'],
    '/enrich': ['application/json', '{"stock":1200,"price":"$0.0123","tier":"Basic","popularity":42,"mfr":"Maker"}'],
  };
  const server = http.createServer((req, res) => {
    const [type, body] = answers[req.url.split('?')[0]] || ['application/json', '{"ok":true}'];
    res.writeHead(200, { 'Content-Type': type });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return server;
}

const reader = await browser.newPage();
await reader.goto(pathToFileURL(page).href);
const sheet = await reader.evaluate(() => window.__SCH__);
await reader.close();
const live = await liveStandIn(sheet);
const liveUrl = `http://127.0.0.1:${live.address().port}/`;

async function shootLive(name, width, height, act) {
  const tab = await browser.newPage({ viewport: { width, height } });
  await tab.goto(liveUrl);
  await tab.waitForSelector('#svgbox svg');
  if (act) await act(tab);
  await tab.waitForTimeout(500);
  await tab.screenshot({ path: path.join(out, name + '.png') });
  await tab.close();
}

await shootLive('live-wide', 1400, 820);
await shootLive('live-pinned', 1400, 820, pinFirstPart);
await shootLive('live-appinfo', 1400, 820, (tab) => tab.hover('.brand').then(() => tab.waitForTimeout(900)));
live.close();

await shoot('wide', 1400, 820);
await shoot('wide-hover', 1400, 820, hoverFirstPart);
await shoot('wide-pinned', 1400, 820, pinFirstPart);
await shoot('narrow', 420, 760);
await shoot('narrow-hover', 420, 760, hoverFirstPart);
await browser.close();
console.log(out);
