// Live mode of the viewer against a stand-in server: the sheet from "state",
// the version, the header, UI polling with toasts and drive-commands, console
// mirroring and the sheet address fallback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, scratch, embed, fileUrl, standIn, watch, examplesDir, sourceDir } from '../fixtures/browser/harness.mjs';

let browser, server, sheet, state, pulls, consolePosts, consoleAnswer;

before(async () => {
  browser = await launch();
  const dir = scratch();
  const page = await browser.newPage();
  await page.goto(fileUrl(embed(path.join(examplesDir, 'top.kicad_sch'), path.join(dir, 'top.html'))));
  sheet = await page.evaluate(() => window.__SCH__);
  await page.close();
  server = await standIn({
    root: path.join(sourceDir, 'assets'),
    routes: {
      '/state': () => state(),
      '/version': () => ({ name: 'vexo-schematic', version: '0.5.1' }),
      '/ui/pull': () => pulls.shift() || { cmds: [], toasts: [] },
      '/console': (req, body) => { consolePosts.push({ type: req.headers['content-type'], body: JSON.parse(body) }); return consoleAnswer(); },
    },
  });
});
after(async () => { await browser.close(); await server.close(); });

async function openLive({ width = 1280, query = '' } = {}) {
  server.log.length = 0;
  pulls = [];
  consolePosts = [];
  consoleAnswer = () => ({ ok: true });
  const page = await browser.newPage({ viewport: { width, height: 800 } });
  const seen = watch(page);
  await page.goto(server.url + 'index.html' + query);
  return { page, seen };
}

const count = (p) => server.log.filter((r) => r.path === p).length;

test('the sheet comes from "state", with the header, version and side panel below the dropdown', async () => {
  state = () => ({ name: 'top', svg: sheet.svg, meta: sheet.meta });
  const { page, seen } = await openLive();
  await page.waitForSelector('#svgbox svg');
  await page.waitForFunction(() => document.getElementById('ai-ver').textContent === 'v0.5.1');
  assert.equal(await page.evaluate(() => document.body.classList.contains('chrome')), true);
  assert.equal(await page.locator('header.app').isVisible(), true);
  assert.equal(await page.textContent('#hdr-name'), 'Root sheet');
  assert.equal(await page.textContent('#hdr-meta'), '4 components');
  const [box, crumb, side] = await page.$$eval('#svgbox, #crumb, #side', (es) => es.map((e) => e.getBoundingClientRect().toJSON()));
  assert.equal(crumb.top, 56);
  assert.ok(side.top >= crumb.bottom, `side panel ${side.top} below the dropdown ${crumb.bottom}`);
  assert.equal(box.top, 44);

  await page.setViewportSize({ width: 600, height: 800 });
  await page.waitForFunction(() => !document.body.classList.contains('chrome'));
  assert.equal(await page.locator('#side').isVisible(), false);
  assert.equal(await page.$eval('#svgbox', (b) => b.getBoundingClientRect().top), 0);
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('UI polling: every second, toasts shown and drive-commands run', async () => {
  state = () => ({ name: 'top', svg: sheet.svg, meta: sheet.meta });
  const { page } = await openLive();
  await page.waitForSelector('#svgbox svg');
  pulls.push({ toasts: [{ message: 'hello', type: 'success' }, { message: '', type: 'info' }],
               cmds: [{ action: 'highlight', arg: 'J1' }] });
  await page.waitForFunction(() => document.querySelector('#card.pinned'), null, { timeout: 5000 })
    .catch(async () => assert.fail(JSON.stringify([server.log.map((r) => r.path), pulls, await page.content()]).slice(0, 3000)));
  // One toast at a time: the drive-command's, which came last.
  assert.deepEqual(await page.$$eval('#toasts .toast', (ts) => ts.map((t) => [t.className, t.textContent])),
                   [['toast info', 'Highlight J1']]);
  assert.equal(await page.textContent('#card .ci-ref'), 'J1');
  pulls.push({ toasts: [], cmds: [{ action: 'clear' }] });
  await page.waitForSelector('#card', { state: 'hidden' });

  const start = count('/ui/pull');
  await page.waitForTimeout(3200);
  const polled = count('/ui/pull') - start;
  assert.ok(polled >= 2 && polled <= 4, `polled ${polled} times in 3.2 s`);
  await page.close();
});

test('console lines, page errors and rejections are mirrored; a failing post is not retried', async () => {
  state = () => ({});
  const { page } = await openLive();
  await page.waitForSelector('.empty');
  assert.equal(await page.textContent('#svgbox'), 'No schematic loaded. POST a .kicad_sch to /load.');
  await page.evaluate(() => {
    console.log('a', 1, { x: 1 }, null);
    console.warn('careful');
    console.error('bad');
    setTimeout(() => { throw new Error('boom'); });
    Promise.reject(new Error('nope'));
    Promise.reject('plain');
  });
  await page.waitForFunction(() => true);
  for (let i = 0; i < 100 && consolePosts.length < 6; i++) await new Promise((ok) => setTimeout(ok, 20));
  const bodies = consolePosts.map((p) => p.body);
  assert.deepEqual(bodies.slice(0, 3), [{ level: 'log', msg: 'a 1 [object Object] null' }, { level: 'warn', msg: 'careful' },
                                        { level: 'error', msg: 'bad' }]);
  assert.ok(consolePosts.every((p) => p.type === 'application/json'));
  const rest = bodies.slice(3).map((b) => b.msg).sort();
  assert.equal(rest.length, 3);
  assert.match(rest[0], /^Uncaught Error: boom @\S*:\d+$/);
  assert.deepEqual(rest.slice(1), ['unhandledrejection: nope', 'unhandledrejection: plain']);

  consolePosts.length = 0;
  consoleAnswer = () => undefined;
  await page.evaluate(() => console.log('into the void'));
  await page.waitForTimeout(1000);
  // The browser itself may resend a request whose connection broke; the
  // script must add nothing of its own (no error line about the failure).
  const settled = consolePosts.length;
  assert.ok(settled >= 1);
  assert.deepEqual([...new Set(consolePosts.map((p) => p.body.msg))], ['into the void']);
  await page.waitForTimeout(1000);
  assert.equal(consolePosts.length, settled);
  await page.close();
});

test('a server that answers no JSON state leaves "server unreachable"', async () => {
  state = () => 'not json';
  const { page } = await openLive();
  await page.waitForFunction(() => document.getElementById('svgbox').textContent === 'server unreachable');
  await page.close();
});

test('without a sheet set, sheets are asked for by address, "sheet" removed for the root', async () => {
  state = () => ({ name: 'top', svg: sheet.svg, meta: sheet.meta });
  const { page } = await openLive({ query: '?k=v' });
  await page.waitForSelector('#sheetsel');
  await Promise.all([page.waitForURL(/sheet=/), page.selectOption('#sheetsel', 'mcu.kicad_sch')]);
  assert.equal(new URL(page.url()).search, '?k=v&sheet=mcu.kicad_sch');
  await page.waitForSelector('#sheetsel');
  assert.equal(await page.$eval('#sheetsel', (s) => s.value), '__root__', 'the page shows what "state" answers');
  await Promise.all([page.waitForURL((u) => !u.search.includes('sheet')),
                     page.$eval('#sheetsel', (s) => s.dispatchEvent(new Event('change')))]);
  assert.equal(new URL(page.url()).search, '?k=v');
  await page.waitForSelector('#sheetsel');
  await Promise.all([page.waitForURL(/sheet=power/), page.evaluate(() => VexoSch.runCmd({ action: 'sheet', arg: 'power.kicad_sch' }))]);
  await page.close();
});
