"""The live server's wire contract against a real `serve` process, and the
ui / health / enrich commands that talk to it.

Each server runs on a free port with the stand-in catalogue and wiki tools
(tests/fixtures/bin) first on PATH and its port-forward registration sent to
a stand-in listener (VEXO_TEST_PORT_FORWARD)."""

import glob
import http.client
import json
import os
import socket
import subprocess
import threading
import time
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SRC = os.environ.get("VEXO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
STANDIN_BIN = os.path.join(SRC, "tests", "fixtures", "bin")
EXAMPLE = os.path.join(SRC, "examples", "top.kicad_sch")
JSON = "application/json"
OK = b'{"ok":true}'
NOT_FOUND = b'{"error":"not found"}'
PENDING = b'{"pending":true}'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def asset(name):
    if name == "viewer.js":
        # The script is kept as parts joined in name order by the build.
        parts = sorted(glob.glob(os.path.join(SRC, "assets", "viewer", "*.js")))
        return b"".join(open(p, "rb").read() for p in parts)
    with open(os.path.join(SRC, "assets", name), "rb") as f:
        return f.read()


class PortForwardListener:
    """Records every request sent to the stand-in port-forward endpoint."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        self.cond = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            data = b""
            conn.settimeout(5)
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            conn.close()
            with self.cond:
                self.requests.append(data)
                self.cond.notify_all()

    def wait_for(self, count, timeout=5):
        with self.cond:
            self.cond.wait_for(lambda: len(self.requests) >= count, timeout)
            return list(self.requests)

    def close(self):
        self.sock.close()


def expected_port_forward(port, body):
    return (f"POST /port-forward HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"Connection: close\r\n\r\n{body}").encode()


class Server:
    """One `serve` process on a free port."""

    def __init__(self, file=None, forward_port=9, extra_args=(), env_extra=None):
        self.port = free_port()
        env = dict(os.environ, **(env_extra or {}))
        env["PATH"] = STANDIN_BIN + os.pathsep + env.get("PATH", "")
        env["VEXO_TEST_PORT_FORWARD"] = f"127.0.0.1:{forward_port}"
        args = [BIN, "serve", "--port", str(self.port)]
        if file:
            args += ["--file", file]
        args += list(extra_args)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.first_stdout = self.proc.stdout.readline() if file else b""
        self.banner = self.proc.stderr.readline()

    def request(self, method, target, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request(method, target, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, res.getheader("Content-Type"), data, res.getheaders()

    def get(self, target):
        return self.request("GET", target)[2]

    def post(self, target, body):
        return self.request("POST", target, body, {"Content-Type": JSON})[2]

    def raw(self, data, timeout=10):
        """Sends raw bytes and returns everything read until the server closes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            out = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return out
                out += chunk

    def poll_enrich(self, query, timeout=10):
        deadline = time.time() + timeout
        while True:
            answer = self.get("/enrich?" + query)
            if answer != PENDING or time.time() > deadline:
                return answer
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.post("/shutdown", b"")
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


def read_answer(sock):
    """Reads one JSON-bodied answer (up to its closing brace) or until close."""
    out = b""
    while not out.endswith(b"}"):
        chunk = sock.recv(65536)
        if not chunk:
            break
        out += chunk
    return out


def run_cli(*args, env=None):
    full_env = dict(os.environ)
    full_env["PATH"] = STANDIN_BIN + os.pathsep + full_env.get("PATH", "")
    full_env.update(env or {})
    p = subprocess.run([BIN, *args], capture_output=True, timeout=60, env=full_env)
    return p.returncode, p.stdout.decode()


@unittest.skipUnless(BIN and os.path.exists(EXAMPLE), "needs VEXO_BIN and the bundled example")
class RouteContract(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(file=EXAMPLE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_startup_lines(self):
        self.assertEqual(self.server.first_stdout, f"OK: loaded {EXAMPLE}\n".encode())
        self.assertEqual(self.server.banner,
                         f"[vexo-schematic] serving on http://127.0.0.1:{self.server.port}\n".encode())

    def test_fixed_answers(self):
        html = "text/html; charset=utf-8"
        cases = [
            ("GET", "/", 200, html, asset("index.html")),
            ("GET", "/?sheet=power.kicad_sch", 200, html, asset("index.html")),
            ("GET", "/index.html", 200, html, asset("index.html")),
            ("GET", "/viewer.js", 200, "application/javascript", asset("viewer.js")),
            ("GET", "/favicon.svg", 200, "image/svg+xml", asset("favicon.svg")),
            ("GET", "/version", 200, JSON, b'{"name":"vexo-schematic","version":"0.5.1"}'),
            ("GET", "/enrich", 200, JSON, b"{}"),
            ("GET", "/enrich?mpn=&lcsc=", 200, JSON, b"{}"),
            ("GET", "/enrich?mpn=&lcsc=&x=a?b", 200, JSON, b"{}"),  # a query may hold "?"
            ("GET", "/?sheet=a?b", 200, html, asset("index.html")),
            ("GET", "/version#top", 404, JSON, NOT_FOUND),  # the target as sent
            ("BREW", "/", 404, JSON, NOT_FOUND),
            ("GET", "/INDEX.HTML", 404, JSON, NOT_FOUND),
            ("GET", "/shutdown", 404, JSON, NOT_FOUND),
            ("GET", "/state/", 404, JSON, NOT_FOUND),
            ("POST", "/", 404, JSON, NOT_FOUND),
            ("PUT", "/load", 404, JSON, NOT_FOUND),
            ("DELETE", "/console", 404, JSON, NOT_FOUND),
            ("OPTIONS", "/", 404, JSON, NOT_FOUND),
            # HEAD answers as GET, without the body.
            ("HEAD", "/", 200, html, b""),
            ("HEAD", "/version", 200, JSON, b""),
            ("HEAD", "/shutdown", 404, JSON, b""),
        ]
        for method, target, status, ctype, body in cases:
            with self.subTest(method=method, target=target):
                got_status, got_type, got_body, headers = self.server.request(method, target)
                self.assertEqual((got_status, got_type, got_body), (status, ctype, body))
                # The program chooses Content-Type, and for the page who may frame it.
                names = {n.lower() for n, _ in headers}
                page = ctype == html
                self.assertEqual("content-security-policy" in names, page)
                self.assertLessEqual(names - {"content-security-policy"},
                                     {"content-type", "content-length", "keep-alive",
                                      "connection", "accept-ranges"})
                if method == "HEAD" and status == 200:
                    get_body = self.server.request("GET", target)[2]
                    self.assertEqual(dict((n.lower(), v) for n, v in headers)["content-length"],
                                     str(len(get_body)))

    def test_unrouted_methods_with_bodies_keep_the_connection_in_step(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        for method, body in (("PUT", b'{"kicadSch":"x"}'), ("DELETE", b"abc"), ("PATCH", b"x" * 70000),
                             ("POST", b'{"message":"one"}')):
            conn.request(method, "/nowhere", body=body)
            res = conn.getresponse()
            self.assertEqual((res.status, res.read()), (404, NOT_FOUND))
        conn.request("GET", "/version")
        self.assertIn(b"0.5.1", conn.getresponse().read())
        conn.close()
        # A GET body is never read: the answer comes, then the connection closes.
        out = self.server.raw(b"GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n"
                              b"GET /x")
        self.assertEqual(out.count(b"HTTP/1.1 "), 1)
        self.assertTrue(out.endswith(b'"version":"0.5.1"}'), out)

    def test_state_holds_the_loaded_sheet(self):
        status, ctype, body, _ = self.server.request("GET", "/state?sheet=x")
        self.assertEqual((status, ctype), (200, JSON))
        self.assertTrue(body.startswith(b'{"name":"top","svg":"<svg'))
        state = json.loads(body)
        # The served file is a design's root: the state names the instance on
        # show, and a sheet the design does not have leaves it there.
        self.assertEqual(list(state), ["name", "svg", "meta", "sheet"])
        self.assertEqual(state["sheet"], "__root__")
        self.assertEqual(state["meta"]["comp_count"], len(state["meta"]["components"]))
        self.assertIn('class="vexo-overlay"', state["svg"])

    def test_bad_json_changes_nothing(self):
        before = self.server.get("/state")
        self.server.get("/ui/pull")
        for path in ("/ui/toast", "/ui/cmd", "/load"):
            for body in (b"", b"{", b"nope", b"\xff\xfe", b'{"kicadSch":1}', b'{"message":""}',
                         b'{"action":""}', b"[]"):
                with self.subTest(path=path, body=body):
                    self.assertEqual(self.server.post(path, body), OK)
        self.assertEqual(self.server.get("/state"), before)
        self.assertEqual(self.server.get("/ui/pull"), b'{"cmds":[],"toasts":[]}')

    def test_ui_queues(self):
        self.server.get("/ui/pull")
        self.server.post("/ui/toast", b'{"message":"done"}')
        self.server.post("/ui/toast", b'{"message":"n","type":5}')
        self.server.post("/ui/cmd", b'{"x":1,"action":"fit"}')
        self.server.post("/ui/cmd", b'{"action":"highlight","arg":"R1"}')
        self.assertEqual(self.server.get("/ui/pull"),
                         b'{"cmds":[{"action":"fit","x":1},{"action":"highlight","arg":"R1"}],'
                         b'"toasts":[{"message":"done","type":"info"},{"message":"n","type":"info"}]}')
        self.assertEqual(self.server.get("/ui/pull"), b'{"cmds":[],"toasts":[]}')

    def test_console_keeps_the_last_500_posts_reserialised(self):
        for i in range(1, 502):
            self.assertEqual(self.server.post("/console", b'{"msg":"line %d","level":"log"}' % i), OK)
        status, ctype, body, _ = self.server.request("GET", "/console")
        self.assertEqual((status, ctype), (200, JSON))
        lines = json.loads(body)["lines"]
        self.assertEqual(len(lines), 500)
        self.assertEqual(lines[0], {"level": "log", "msg": "line 2"})
        self.assertTrue(body.startswith(b'{"lines":[{"level":"log","msg":"line 2"},'))
        self.assertEqual(lines[-1]["msg"], "line 501")

    def test_enrich_pending_then_cached(self):
        query = "mpn=LM358&lcsc=C2040"
        self.assertEqual(self.server.get("/enrich?" + query), PENDING)
        self.assertEqual(self.server.poll_enrich(query),
                         b'{"jlc_url":"https://jlcpcb.example/C2040","mfr":"Stand-in Parts",'
                         b'"mpn":"SP-C2040","popularity":17,"price":"$0.0123","stock":1200,'
                         b'"tier":"Basic","wiki_url":"https://parts-wiki.invalid/standin/sp-c2040"}')
        # A tool that logs before its JSON is still read.
        self.assertIn(b'"stock":1200', self.server.poll_enrich("lcsc=C666"))
        # Nothing found is cached like any other answer.
        self.assertEqual(self.server.poll_enrich("mpn=none&lcsc=C404"), b'{"error":"no data"}')
        self.assertEqual(self.server.get("/enrich?mpn=none&lcsc=C404"), b'{"error":"no data"}')

    def test_enrich_query_is_percent_decoded(self):
        answer = self.server.poll_enrich("mpn=4.7k%CE%a9&lcsc=")
        _, cli = run_cli("enrich", "--mpn", "4.7kΩ")
        self.assertEqual(answer.decode() + "\n", cli)
        self.assertEqual(answer, b'{"popularity":3,"wiki_url":"https://parts-wiki.invalid/standin/4.7k"}')
        # "+" is a space, a "%" without two hex digits stays itself.
        self.assertEqual(self.server.poll_enrich("mpn=ab+%zz%4&lcsc=").decode() + "\n",
                         run_cli("enrich", "--mpn", "ab %zz%4")[1])

    def test_a_slow_lookup_never_blocks_requests(self):
        start = time.time()
        for _ in range(3):
            self.assertEqual(self.server.get("/enrich?lcsc=C999"), PENDING)
        self.assertEqual(self.server.get("/version")[:8], b'{"name":')
        self.assertLess(time.time() - start, 2)

    def test_post_bodies_without_length_chunked_and_oversized(self):
        self.server.get("/ui/pull")
        start = time.time()
        out = self.server.raw(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        self.assertLess(time.time() - start, 2)
        self.assertTrue(out.startswith(b"HTTP/1.1 200 "), out)
        self.assertTrue(out.endswith(b"\r\n\r\n" + OK))
        chunked = b'{"message":"chunked","type":"warn"}'
        out = self.server.raw(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                              b"Connection: close\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(chunked), chunked))
        self.assertTrue(out.endswith(OK), out)
        self.assertEqual(self.server.get("/ui/pull"),
                         b'{"cmds":[],"toasts":[{"message":"chunked","type":"warn"}]}')

    def test_bodies_over_256_mib_are_refused(self):
        self.server.get("/ui/pull")
        piece = b"x" * (1 << 20)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=60) as s:
            s.sendall(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n")
            s.sendall(b'%x\r\n{"message":"\r\n' % 12)
            for _ in range(256):
                s.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
            s.sendall(b'2\r\n"}\r\n0\r\n\r\n')
            out = read_answer(s)
        self.assertTrue(out.startswith(b"HTTP/1.1 413 "), out[:100])
        self.assertTrue(out.endswith(b'\r\n\r\n{"error":"payload too large"}'), out[:200])
        # A declared length over the limit is refused before any of it is kept
        # (the answer comes once the body is drained or the read times out).
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as s:
            s.sendall(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      b"Content-Length: %d\r\n\r\n{" % ((256 << 20) + 1))
            out = read_answer(s)
        self.assertTrue(out.startswith(b"HTTP/1.1 413 "), out[:100])
        self.assertEqual(self.server.get("/ui/pull"), b'{"cmds":[],"toasts":[]}')

    def test_ui_and_health_commands(self):
        port = str(self.server.port)
        base = "http://127.0.0.1:" + port
        self.server.get("/ui/pull")
        cases = [
            (["ui", "toast", 'say "hi"', "--type", "warn"], f"OK: ui toast sent to {base}\n"),
            (["ui", "toast"], f"OK: ui toast sent to {base}\n"),
            (["ui", "fit", "extra"], f"OK: ui fit sent to {base}\n"),
            (["ui", "sheet"], f"OK: ui sheet sent to {base}\n"),
            (["ui", "highlight", "R1"], f"OK: ui highlight sent to {base}\n"),
            (["ui", "Fit"], "ERROR: unknown ui action 'Fit'\n"
                            "Hint: use one of: toast <msg> | fit | sheet <file> | highlight <ref> | clear\n"),
            (["health"], f"OK: vexo-schematic healthy on port {port} "
                         '({"name":"vexo-schematic","version":"0.5.1"})\n'),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(run_cli(*args, "--port", port), (0, want))
        self.assertEqual(self.server.get("/ui/pull"),
                         b'{"cmds":[{"action":"fit"},{"action":"sheet","arg":""},'
                         b'{"action":"highlight","arg":"R1"}],'
                         b'"toasts":[{"message":"say \\"hi\\"","type":"warn"}]}')

    def test_held_connections_do_not_delay_other_clients(self):
        # Idle connections are dropped after 5 s; a `ui` that waited behind
        # them would take at least that long.
        idle = [socket.create_connection(("127.0.0.1", self.server.port)) for _ in range(10)]
        kept = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        kept.request("GET", "/version")
        self.assertIn(b"0.5.1", kept.getresponse().read())
        start = time.time()
        code, out = run_cli("ui", "fit", "--port", str(self.server.port))
        self.assertLess(time.time() - start, 1.5)
        self.assertEqual((code, out), (0, f"OK: ui fit sent to http://127.0.0.1:{self.server.port}\n"))
        for s in idle:
            s.close()
        kept.close()

    def test_second_server_on_a_taken_port_fails_to_bind(self):
        port = str(self.server.port)
        code, out = run_cli("serve", "--port", port)
        self.assertEqual(code, 1)
        self.assertEqual(out, f"ERROR: bind {port}: Address already in use\n"
                              "Hint: check the file path / arguments; run `vexo-schematic --help`\n")

FORBIDDEN = b'{"error":"forbidden"}'


@unittest.skipUnless(BIN and os.path.exists(EXAMPLE), "needs VEXO_BIN and the bundled example")
class DriveByRequests(unittest.TestCase):
    """Pages of other sites, and hostile names resolving to this machine,
    get 403 and change nothing; programs and the viewer itself go on."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(file=EXAMPLE, extra_args=["--allow-host", "viewer.lan"])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def snapshot(self):
        return self.server.get("/state"), self.server.get("/console")

    def test_other_origins_and_hosts_are_refused_and_change_nothing(self):
        port = self.server.port
        here = f"127.0.0.1:{port}"
        self.server.get("/ui/pull")
        self.server.post("/ui/toast", b'{"message":"kept"}')
        before = self.snapshot()
        text = {"Content-Type": "text/plain"}
        load = json.dumps({"kicadSch": "(kicad_sch)", "name": "evil"}).encode()
        cases = [
            ("POST", "/shutdown", {"Origin": "http://evil.example", **text}, b""),
            ("POST", "/ui/toast", {"Origin": "http://evil.example", **text}, b'{"message":"pwned"}'),
            ("POST", "/ui/cmd", {"Origin": f"http://localhost:{port}"}, b'{"action":"fit"}'),
            ("POST", "/load", {"Origin": "null", **text}, load),
            ("POST", "/console", {"Origin": f"http://127.0.0.1:{port + 1}"}, b'"x"'),
            ("PUT", "/load", {"Origin": "http://evil.example"}, load),
            ("GET", "/ui/pull", {"Origin": "http://evil.example"}, None),
            # DNS rebinding: the page's own name, resolved to this machine.
            ("GET", "/state", {"Host": f"evil.example:{port}"}, None),
            ("GET", "/ui/pull", {"Host": f"evil.example:{port}"}, None),
            ("POST", "/shutdown", {"Host": "evil.example", "Origin": "http://evil.example"}, b""),
            # An <img> or a link from another site at a state-changing GET.
            ("GET", "/ui/pull", {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"}, None),
            ("GET", "/enrich?lcsc=C7", {"Sec-Fetch-Site": "same-site"}, None),
        ]
        for method, target, headers, body in cases:
            with self.subTest(method=method, target=target, headers=headers):
                status, ctype, answer, _ = self.server.request(method, target, body, headers)
                self.assertEqual((status, ctype, answer), (403, JSON, FORBIDDEN))
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.server.get("/ui/pull"),
                         b'{"cmds":[],"toasts":[{"message":"kept","type":"info"}]}')
        # The refused lookup was never started: the first ask is a miss.
        self.assertEqual(self.server.get("/enrich?lcsc=C7"), PENDING)

    def test_programs_the_viewer_and_allowed_names_go_on(self):
        port = self.server.port
        page = asset("index.html")
        cases = [
            ("GET", "/version", {}, None, b'"version":"0.5.1"'),  # Host 127.0.0.1:PORT, no Origin
            ("GET", "/version", {"Host": f"localhost:{port}"}, None, b"0.5.1"),
            ("GET", "/version", {"Host": f"[::1]:{port}"}, None, b"0.5.1"),
            ("GET", "/version", {"Host": "host.docker.internal:47000"}, None, b"0.5.1"),
            ("GET", "/version", {"Host": f"Viewer.LAN:{port}"}, None, b"0.5.1"),
            ("POST", "/console", {"Host": f"localhost:{port}", "Origin": f"http://localhost:{port}",
                                  "Sec-Fetch-Site": "same-origin"}, b'"same origin"', OK),
            ("POST", "/console", {"Host": f"viewer.lan:{port}", "Origin": f"http://viewer.lan:{port}"},
             b'"allowed name"', OK),
            # The page may be opened or framed from anywhere.
            ("GET", "/?sheet=power.kicad_sch", {"Sec-Fetch-Site": "cross-site",
                                                "Sec-Fetch-Mode": "navigate"}, None, page),
        ]
        for method, target, headers, body, want in cases:
            with self.subTest(method=method, headers=headers):
                status, _, answer, _ = self.server.request(method, target, body, headers)
                self.assertEqual(status, 200)
                self.assertIn(want, answer)
        self.assertIn(b'"same origin","allowed name"', self.server.get("/console"))
        self.assertEqual(run_cli("health", "--port", str(port))[1][:4], "OK: ")

    def test_the_page_may_be_framed_only_by_its_own_origins_and_allowed_names(self):
        headers = dict(self.server.request("GET", "/")[3])
        self.assertEqual(headers["Content-Security-Policy"],
                         "frame-ancestors 'self' http://localhost:* https://localhost:* "
                         "http://127.0.0.1:* https://127.0.0.1:* http://host.docker.internal:* "
                         "https://host.docker.internal:* http://viewer.lan:* https://viewer.lan:*")


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class SlowClients(unittest.TestCase):
    def test_trickling_headers_lock_nobody_out_and_are_dropped(self):
        server = Server()
        slow = []
        try:
            for _ in range(300):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(b"GET /version HTTP/1.1\r\n")
                slow.append(s)
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            for i in range(3):
                for s in slow:
                    s.sendall(b"X-Line-%d: a\r\n" % i)
                conn.request("GET", "/version")
                self.assertIn(b"0.5.1", conn.getresponse().read())
                self.assertEqual(run_cli("ui", "fit", "--port", str(server.port))[1][:4], "OK: ")
                time.sleep(1)
            conn.close()
            # A head that never ends is dropped: the server closes the
            # connection however long the client keeps sending.
            dropped = slow[0]
            closed = False
            for i in range(60):
                try:
                    dropped.sendall(b"X-More-%d: a\r\n" % i)
                    dropped.settimeout(1)
                    closed = dropped.recv(100) == b""
                except socket.timeout:
                    continue
                except OSError:
                    closed = True
                if closed:
                    break
            self.assertTrue(closed)
        finally:
            for s in slow:
                s.close()
            server.stop()


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class Lifecycle(unittest.TestCase):
    def test_closed_port(self):
        port = str(free_port())
        hint = f"Hint: start it with `vexo-schematic serve --port {port} &`\n"
        self.assertEqual(run_cli("health", "--port", port),
                         (0, f"ERROR: no vexo-schematic server responding on port {port}\n" + hint))
        self.assertEqual(run_cli("ui", "clear", "--port", port),
                         (0, f"ERROR: could not reach the viewer server on port {port}\n" + hint))

    def test_a_server_that_never_answers_still_ends_in_the_error_lines(self):
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(4)
            port = str(silent.getsockname()[1])
            code, out = run_cli("health", "--port", port)
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(f"ERROR: no vexo-schematic server responding on port {port}\n"))

    def test_register_load_shutdown_unregister(self):
        listener = PortForwardListener()
        server = Server(forward_port=listener.port)
        try:
            port = server.port
            register = ('{"port":%d,"action":"register","name":"vexo-schematic",'
                        '"reason":"Interactive schematic view","expose":"internal"}' % port)
            self.assertEqual(listener.wait_for(1), [expected_port_forward(port, register)])
            self.assertEqual(server.get("/state"), b"{}")
            self.assertEqual(server.post("/load", json.dumps({"kicadSch": "not a schematic"}).encode()), OK)
            state = json.loads(server.get("/state"))
            self.assertEqual(state["name"], "sheet")
            self.assertEqual(state["meta"]["components"], [])
            # Idle connections (a browser's) do not hold the shutdown up.
            idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(3)]
            self.assertEqual(server.request("POST", "/shutdown", b"ignored")[:3], (200, JSON, OK))
            self.assertEqual(server.proc.wait(10), 0)
            for s in idle:
                s.close()
            unregister = '{"port":%d,"action":"unregister"}' % port
            self.assertEqual(listener.wait_for(2)[1:], [expected_port_forward(port, unregister)])
        finally:
            server.stop()
            listener.close()

    def test_display_name_is_the_file_stem(self):
        folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"vexo-names-{os.getpid()}")
        os.makedirs(folder, exist_ok=True)
        cases = [("board.kicad_sch", "board"), (".hidden", ".hidden"), ("a.b.kicad_sch", "a.b"),
                 ("plain", "plain"), ("ünï.sch", "ünï")]
        try:
            for file_name, want in cases:
                with self.subTest(file=file_name):
                    path = os.path.join(folder, file_name)
                    with open(path, "w") as f:
                        f.write("(kicad_sch)")
                    server = Server(file=path)
                    try:
                        self.assertEqual(server.first_stdout, f"OK: loaded {path}\n".encode())
                        self.assertEqual(json.loads(server.get("/state"))["name"], want)
                    finally:
                        server.stop()
                    os.unlink(path)
        finally:
            os.rmdir(folder)

    def test_serve_refuses_a_file_that_is_not_text(self):
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"vexo-serve-{os.getpid()}.SchDoc")
        with open(path, "wb") as f:
            f.write(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\xff\xfe")
        try:
            code, out = run_cli("serve", "--file", path, "--port", str(free_port()))
        finally:
            os.unlink(path)
        self.assertEqual(code, 1)
        self.assertTrue(out.startswith(f"ERROR: read {path}\n"), out)


if __name__ == "__main__":
    unittest.main()
