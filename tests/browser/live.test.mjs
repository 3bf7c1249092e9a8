// The live application end to end: a real `serve` of the bundled example,
// the page it serves in headless Chromium, and the `ui` command driving it
// from another process. The stand-in catalogue and wiki tools
// (tests/fixtures/bin) answer the enrichment lookups.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { launch, watch, centreOf, bin, serveExample } from '../fixtures/browser/harness.mjs';

const run = promisify(execFile);
let browser, serve, port, base;

const ui = (...args) => run(bin, ['ui', ...args, '--port', String(port)]);

// Opens the served page. Chromium asks for /favicon.ico on its own, which
// the server answers 404 like any unrouted path: that failure is recorded
// apart from the page's errors. `pulls` counts finished UI polls.
async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const seen = watch(page);
  const failed = [];
  const counter = { pulls: 0 };
  page.on('response', (r) => { if (r.status() >= 400) failed.push(r.url()); });
  page.on('requestfinished', (r) => { if (r.url().endsWith('/ui/pull')) counter.pulls++; });
  await page.goto(base);
  await page.waitForSelector('#svgbox svg');
  const errors = () => {
    assert.ok(failed.every((u) => u === base + 'favicon.ico'), failed.join(' '));
    return seen.errors.filter((e) => !e.startsWith('console: Failed to load resource'));
  };
  return { page, errors, counter };
}

before(async () => {
  ({ serve, port } = await serveExample());
  base = `http://127.0.0.1:${port}/`;
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (serve && serve.exitCode === null) {
    const exited = new Promise((ok) => serve.on('exit', ok));
    await fetch(base + 'shutdown', { method: 'POST' }).catch(() => {});
    await exited;
  }
});

test('the page is served with the loaded sheet', async () => {
  const { page, errors } = await openPage();
  assert.equal(await page.locator('#svgbox .vexo-comp[data-ref="R1"]').count(), 1);
  assert.equal(await page.textContent('#hdr-meta'), '4 components');
  assert.deepEqual(errors(), []);
  await page.close();
});

test('`ui highlight R1` highlights R1 within two polls, `ui clear` clears it', async () => {
  const { page, counter } = await openPage();
  const { stdout } = await ui('highlight', 'R1');
  assert.equal(stdout, `OK: ui highlight sent to http://127.0.0.1:${port}\n`);
  const before = counter.pulls;
  await page.waitForSelector('#svgbox .vexo-sheet [data-cref="R1"].symhl', { timeout: 10000 });
  assert.ok(counter.pulls - before <= 2, `highlighted after ${counter.pulls - before} polls`);
  assert.equal(await page.textContent('#card.pinned .ci-ref'), 'R1');
  assert.ok((await page.$$eval('#toasts .toast .tmsg', (ts) => ts.map((t) => t.textContent))).includes('Highlight R1'));
  await ui('clear');
  await page.waitForSelector('#svgbox .symhl', { state: 'detached', timeout: 10000 });
  await page.close();
});

test('`ui toast` shows a toast of its type', async () => {
  const { page } = await openPage();
  await ui('toast', 'built <ok>', '--type', 'success');
  await page.waitForSelector('#toasts .toast.success', { timeout: 10000 });
  assert.equal(await page.textContent('#toasts .toast.success .tmsg'), 'built <ok>');
  await page.close();
});

test('a console line of the page appears in GET /console', async () => {
  const { page } = await openPage();
  const marker = `live test ${Date.now()}`;
  await page.evaluate((m) => console.log(m, 42), marker);
  let lines = [];
  for (let i = 0; i < 100; i++) {
    lines = (await (await fetch(base + 'console')).json()).lines;
    if (lines.some((l) => l.msg === `${marker} 42`)) break;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  assert.deepEqual(lines.filter((l) => l.msg === `${marker} 42`), [{ level: 'log', msg: `${marker} 42` }]);
  await page.close();
});

test('hovering a part shows its stock pill from the stand-in catalogue', async () => {
  const { page, errors } = await openPage();
  const at = await centreOf(page, '#svgbox .vexo-comp[data-ref="D1"]');
  await page.mouse.move(at.x, at.y);
  await page.waitForSelector('#ci-enrich .pill.ok', { timeout: 8000 });
  assert.equal(await page.textContent('#ci-enrich .pill.ok'), '1200 in stock');
  assert.deepEqual(await page.$$eval('#ci-enrich .pills .pill', (ps) => ps.map((p) => p.textContent)),
                   ['1200 in stock', '$0.0123', 'Basic', '★ 17']);
  assert.deepEqual(errors(), []);
  await page.close();
});
