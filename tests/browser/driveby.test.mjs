// A page of another local origin attacks a running `serve` the ways any web
// page can without the user's help: fetch POSTs that need no preflight,
// <form> posts and <img> GETs at state-changing routes. The server refuses
// each with 403, and its state (sheet, queues, console, lookups) is what it
// was; it keeps running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, serveExample } from '../fixtures/browser/harness.mjs';

let browser, serve, port, attacker;

// A request as a program sends it: no Origin, no Sec-Fetch-* headers.
function call(method, target, body) {
  return new Promise((ok, fail) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target,
                               headers: { 'Content-Type': 'application/json' } }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => ok({ status: res.statusCode, body: data }));
    });
    req.on('error', fail);
    req.end(body);
  });
}

// The attacking page: every attempt, then window.done.
function attackPage(target) {
  const post = (p, body) => `fetch('${target}${p}', {method: 'POST', mode: 'no-cors',
      headers: {'Content-Type': 'text/plain'}, body: ${JSON.stringify(body)}}).catch(() => {})`;
  const form = (p, i) => `<iframe name="f${i}"></iframe>
    <form id="form${i}" method="POST" action="${target}${p}" enctype="text/plain" target="f${i}">
      <input name='{"message":"form","action":"fit","kicadSch":"(kicad_sch)","x":"' value='"}'>
    </form>`;
  const formPaths = ['/ui/toast', '/ui/cmd', '/load', '/shutdown'];
  const images = ['/enrich?lcsc=C1', '/enrich?mpn=LM358&lcsc=C2', '/ui/pull', '/state'];
  return `<!doctype html><body>${formPaths.map(form).join('')}
<script>
const loaded = (el) => new Promise((ok) => { el.onload = ok; el.onerror = ok; });
(async () => {
  await Promise.all([
    ${post('/ui/toast', '{"message":"fetch"}')},
    ${post('/ui/cmd', '{"action":"fit"}')},
    ${post('/console', '"fetch"')},
    ${post('/load', '{"kicadSch":"(kicad_sch)","name":"evil"}')},
  ]);
  await Promise.all(${JSON.stringify(formPaths)}.map((p, i) => {
    const done = loaded(document.querySelector('iframe[name=f' + i + ']'));
    document.getElementById('form' + i).submit();
    return done;
  }));
  await Promise.all(${JSON.stringify(images)}.map((p) => {
    const img = new Image();
    const done = loaded(img);
    img.src = '${target}' + p;
    return done;
  }));
  await ${post('/shutdown', '')};
  window.done = true;
})();
</script></body>`;
}

before(async () => {
  ({ serve, port } = await serveExample());
  const page = attackPage(`http://127.0.0.1:${port}`);
  attacker = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(page);
  });
  await new Promise((ok) => attacker.listen(0, '127.0.0.1', ok));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  attacker?.close();
  if (serve && serve.exitCode === null) {
    const exited = new Promise((ok) => serve.on('exit', ok));
    await call('POST', '/shutdown', '').catch(() => {});
    await exited;
  }
});

test('a page of another origin changes nothing', async () => {
  await call('GET', '/ui/pull');
  await call('POST', '/ui/toast', '{"message":"kept"}');
  await call('POST', '/console', '"kept"');
  const state = (await call('GET', '/state')).body;

  const page = await browser.newPage();
  // Answers the page saw, and images whose answer the browser withheld
  // from it (it does so for a JSON answer to an <img>, once it has arrived).
  const statuses = [];
  const ours = (r) => r.url().startsWith(`http://127.0.0.1:${port}/`);
  page.on('response', (r) => { if (ours(r)) statuses.push(`${r.status()} ${r.url()}`); });
  page.on('requestfailed', (r) => {
    if (ours(r) && r.failure()?.errorText === 'net::ERR_BLOCKED_BY_ORB') statuses.push(`blocked ${r.url()}`);
  });
  await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
  await page.waitForFunction(() => window.done === true, null, { timeout: 30000 });
  await page.close();

  // Every attempt reached the server and was refused.
  assert.equal(statuses.length, 4 + 4 + 4 + 1, statuses.join('\n'));
  assert.deepEqual(statuses.filter((s) => !/^(403|blocked) /.test(s)), []);

  assert.equal(serve.exitCode, null);
  assert.equal((await call('GET', '/version')).status, 200);
  assert.equal((await call('GET', '/state')).body, state);
  assert.equal((await call('GET', '/console')).body, '{"lines":["kept"]}');
  assert.equal((await call('GET', '/ui/pull')).body, '{"cmds":[],"toasts":[{"message":"kept","type":"info"}]}');
  // No lookup was started: the first ask for each part is a miss.
  assert.equal((await call('GET', '/enrich?lcsc=C1')).body, '{"pending":true}');
  assert.equal((await call('GET', '/enrich?mpn=LM358&lcsc=C2')).body, '{"pending":true}');
});

// A page that frames the viewer: `host` is where it is served from.
async function framingPage(host) {
  const page = `<!doctype html><body style="margin:0"><script>window.msgs = [];
    addEventListener('message', (e) => msgs.push({ origin: e.origin, data: e.data }));</script>
    <iframe id="f" src="http://127.0.0.1:${port}/" style="border:0;width:1000px;height:700px"></iframe></body>`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(page);
  });
  await new Promise((ok) => server.listen(0, host, ok));
  return server;
}

test('only the server\'s own origins may frame the viewer, and only they hear its clicks', async () => {
  // 127.0.0.2 is this machine too, but not a name the server calls its own.
  await call('GET', '/ui/pull');
  await call('POST', '/ui/toast', '{"message":"for the user"}');
  const hostile = await framingPage('127.0.0.2');
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.2:${hostile.address().port}/`);
  await page.waitForTimeout(2500);  // a framed viewer would have polled the queue twice
  assert.equal(await page.frameLocator('#f').locator('#svgbox').count(), 0);
  await page.close();
  hostile.close();
  assert.equal((await call('GET', '/ui/pull')).body,
               '{"cmds":[],"toasts":[{"message":"for the user","type":"info"}]}');

  // A host application on localhost (another port) frames it and hears a pin.
  const friendly = await framingPage('127.0.0.1');
  const host = `http://localhost:${friendly.address().port}`;
  const framing = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  await framing.goto(host + '/');
  const frame = framing.frameLocator('#f');
  await frame.locator('#svgbox svg').waitFor();
  await framing.waitForTimeout(300);  // the viewer learns who may frame it
  const spot = await frame.locator('#svgbox .vexo-comp').first().boundingBox();
  await framing.mouse.click(spot.x + spot.width / 2, spot.y + spot.height / 2);
  await framing.waitForFunction(() => window.msgs.length === 1);
  const [msg] = await framing.evaluate(() => window.msgs);
  assert.equal(msg.origin, `http://127.0.0.1:${port}`);
  assert.equal(msg.data.vexoXprobe, true);
  await framing.close();
  friendly.close();
});
