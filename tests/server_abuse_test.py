"""The live server as a hostile client, a hostile tool or another machine
would try it: a flood of enrichment requests (5,000 distinct /enrich keys
while a stand-in catalogue tool that sleeps 30 s holds every lookup: no more
than 4 tool processes at once, flat memory, a shutdown that kills the tools);
bodies and answers larger than memory should hold; thousands of trickling
connections; transfer codings that would smuggle a request; tools that leave
processes behind or receive values that look like options; a large load
beside small requests; and peers that are not on this machine."""

import http.client
import json
import os
import re
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from server_test import Server, run_cli

BIN = os.environ.get("VEXO_BIN", "")
SRC = os.environ.get("VEXO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
STANDIN_BIN = os.path.join(SRC, "tests", "fixtures", "bin")
EXAMPLE = os.path.join(SRC, "examples", "top.kicad_sch")
PENDING = b'{"pending":true}'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_stats():
    """(pid, ppid, pgrp, state) of every process."""
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out.append((int(name), int(fields[1]), int(fields[2]), fields[0]))
    return out


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class ChildCounter:
    """Samples how many children a process has, and keeps the largest count."""

    def __init__(self, pid):
        self.pid = pid
        self.most = 0
        self.running = True
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            count = sum(1 for _, ppid, _, state in proc_stats() if ppid == self.pid and state != "Z")
            self.most = max(self.most, count)
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class EnrichFlood(unittest.TestCase):
    def test_5000_keys_run_4_tools_at_once_in_flat_memory_and_stop_at_shutdown(self):
        pids = tempfile.mkdtemp(prefix="vexo-standin-pids-")
        port = free_port()
        env = dict(os.environ, PATH=STANDIN_BIN + os.pathsep + os.environ.get("PATH", ""),
                   VEXO_STANDIN_SLEEP="30", VEXO_STANDIN_PIDS=pids,
                   VEXO_TEST_PORT_FORWARD="127.0.0.1:9")
        proc = subprocess.Popen([BIN, "serve", "--port", str(port)], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env)
        try:
            proc.stderr.readline()  # the "serving on" line: the port is bound
            counter = ChildCounter(proc.pid)

            def fire(first, last):
                conn = None
                for i in range(first, last):
                    if conn is None or i % 500 == 0:
                        if conn:
                            conn.close()
                        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    conn.request("GET", f"/enrich?mpn=&lcsc=C{i}")
                    self.assertEqual(conn.getresponse().read(), PENDING)
                conn.close()

            fire(0, 1000)
            rss_after_1000 = rss_kib(proc.pid)
            fire(1000, 5000)
            rss_after_5000 = rss_kib(proc.pid)
            time.sleep(0.5)
            counter.stop()
            self.assertGreater(counter.most, 0)  # the tools did run
            self.assertLessEqual(counter.most, 4)
            self.assertLess(rss_after_5000 - rss_after_1000, 8 * 1024,
                            (rss_after_1000, rss_after_5000))

            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("POST", "/shutdown", b"")
            self.assertEqual(conn.getresponse().status, 200)
            conn.close()
            start = time.time()
            # The tools sleep for 30 s: only killing them lets the process end.
            self.assertEqual(proc.wait(10), 0)
            print(f"\nshutdown with 4 tools running took {time.time() - start:.2f} s")
            started = {int(name) for name in os.listdir(pids)}
            self.assertTrue(started)
            # Every tool's process group is gone (a killed process may take a
            # moment to be torn down).
            deadline = time.time() + 5
            while True:
                left = [p for p in proc_stats() if p[2] in started and p[3] != "Z"]
                if not left or time.time() > deadline:
                    break
                time.sleep(0.05)
            self.assertEqual(left, [])
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            for name in os.listdir(pids):
                os.unlink(os.path.join(pids, name))
            os.rmdir(pids)

    def test_a_failed_bind_starts_no_lookup(self):
        # The loaded sheet's parts would be prefetched by a running server.
        pids = tempfile.mkdtemp(prefix="vexo-standin-pids-")
        env = dict(os.environ, PATH=STANDIN_BIN + os.pathsep + os.environ.get("PATH", ""),
                   VEXO_STANDIN_SLEEP="0", VEXO_STANDIN_PIDS=pids)
        try:
            with socket.socket() as taken:
                taken.bind(("0.0.0.0", 0))
                taken.listen(1)
                port = str(taken.getsockname()[1])
                proc = subprocess.run([BIN, "serve", "--file", EXAMPLE, "--port", port],
                                      capture_output=True, env=env, timeout=60)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b"ERROR: bind " + port.encode(), proc.stdout)
            time.sleep(0.5)  # a tool started late would have recorded itself by now
            self.assertEqual(os.listdir(pids), [])
        finally:
            for name in os.listdir(pids):
                os.unlink(os.path.join(pids, name))
            os.rmdir(pids)


def network_address():
    """This machine's address on its first network, or None (nothing is sent)."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("10.255.255.255", 1))
            address = s.getsockname()[0]
    except OSError:
        return None
    return None if address.startswith("127.") else address


def listening_addresses(port):
    """The local addresses (hex, as /proc shows them) listening on `port`."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            address, hex_port = fields[1].split(":")
            if int(hex_port, 16) == port and fields[3] == "0A":  # LISTEN
                found.append(address)
    return found


def raw_request(address, port, data, timeout=10, source=None):
    """Sends `data` and returns everything read until the server closes."""
    with socket.create_connection((address, port), timeout=timeout, source_address=source) as s:
        s.sendall(data)
        out = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                return out
            if not chunk:
                return out
            out += chunk


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class WhoMayConnect(unittest.TestCase):
    def test_by_default_only_this_machine_reaches_the_server(self):
        server = Server()
        try:
            self.assertEqual(listening_addresses(server.port), ["0100007F"])  # 127.0.0.1
            address = network_address()
            if address:
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection((address, server.port), timeout=5).close()
        finally:
            server.stop()

    def test_listening_elsewhere_warns_and_asks_other_machines_for_the_token(self):
        address = network_address()
        if not address:
            self.skipTest("no network address")
        server = Server(extra_args=["--listen", address])
        try:
            self.assertEqual(server.banner,
                             f"[vexo-schematic] serving on http://127.0.0.1:{server.port}\n".encode())
            warning = server.proc.stderr.readline().decode()
            self.assertIn("warning", warning)
            shown = re.search(r"(http://\S+):(\d+)/\?token=([0-9a-f]{32})\n$", warning)
            self.assertIsNotNone(shown, warning)
            self.assertEqual(shown.group(1, 2), (f"http://{address}", str(server.port)))
            token = shown.group(3)
            wrong = token[:-1] + ("1" if token[-1] == "0" else "0")
            head = f" HTTP/1.1\r\nHost: {address}:{server.port}\r\nConnection: close\r\n\r\n"
            cases = [
                (address, "/version", b"403 "),
                (address, "/shutdown", b"403 "),
                (address, f"/version?token={wrong}", b"403 "),
                (address, f"/version?token={token}", b"200 "),
                (address, f"/?token={token}", b"200 "),
                ("127.0.0.1", "/version", b"200 "),  # this machine needs no token
            ]
            for where, target, status in cases:
                with self.subTest(where=where, target=target):
                    out = raw_request(where, server.port, f"GET {target}{head}".encode())
                    self.assertTrue(out.startswith(b"HTTP/1.1 " + status), out[:80])
            # The shutdown from elsewhere above was refused: the server still answers.
            self.assertEqual(run_cli("health", "--port", str(server.port))[1][:4], "OK: ")
        finally:
            server.stop()


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class HostileRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pids = tempfile.mkdtemp(prefix="vexo-standin-pids-")
        cls.server = Server(env_extra={"VEXO_STANDIN_PIDS": cls.pids})

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        for name in os.listdir(cls.pids):
            os.unlink(os.path.join(cls.pids, name))
        os.rmdir(cls.pids)

    def test_a_transfer_coding_but_chunked_is_refused_and_smuggles_nothing(self):
        self.server.get("/ui/pull")
        smuggled = b'{"message":"smuggled"}'
        inner = (b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s"
                 % (len(smuggled), smuggled))
        for coding in (b"gzip", b"chunked, identity", b"identity", b"gzip, chunked", b"chunked;x"):
            with self.subTest(coding=coding):
                out = self.server.raw(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      b"Transfer-Encoding: " + coding + b"\r\n\r\n" + inner)
                self.assertTrue(out.startswith(b"HTTP/1.1 400 "), out[:80])
                self.assertEqual(out.count(b"HTTP/1.1 "), 1)
        self.assertEqual(self.server.get("/ui/pull"), b'{"cmds":[],"toasts":[]}')

    def test_bodies_in_flight_share_512_mib(self):
        held = []
        try:
            for _ in range(2):  # 256 MiB each: the whole budget
                s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
                s.sendall(b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          b"Content-Length: %d\r\n\r\n{" % (256 << 20))
                held.append(s)
            time.sleep(0.3)
            out = raw_request("127.0.0.1", self.server.port,
                              b"POST /ui/toast HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              b"Content-Length: 20\r\n\r\n{\"message\":\"busy\"}")
            self.assertTrue(out.startswith(b"HTTP/1.1 503 "), out[:80])
            self.assertTrue(out.endswith(b'{"error":"busy"}'), out)
        finally:
            for s in held:
                s.close()
        # Closed, the two give their share back.
        deadline = time.time() + 5
        while self.server.post("/ui/toast", b'{"message":"room"}') != b'{"ok":true}':
            self.assertLess(time.time(), deadline)
            time.sleep(0.1)

    def test_an_answer_over_1_mib_is_not_cached(self):
        self.assertEqual(self.server.poll_enrich("lcsc=C888"), b'{"error":"no data"}')

    def test_tools_leave_nothing_behind_and_take_values_as_values(self):
        self.assertIn(b'"stock":1200', self.server.poll_enrich("lcsc=C777"))
        left = [int(name) for name in os.listdir(self.pids)]
        self.assertEqual(len(left), 1)
        deadline = time.time() + 5
        while running(left[0]) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(running(left[0]))
        # A value from a sheet that looks like an option reaches the tool as a value.
        self.assertEqual(self.server.poll_enrich("mpn=--help"),
                         b'{"popularity":3,"wiki_url":"https://parts-wiki.invalid/standin/--help"}')

    def test_a_load_being_drawn_does_not_hold_up_other_requests(self):
        # A stand-in render service that holds the drawing until released.
        service = socket.socket()
        service.bind(("127.0.0.1", 0))
        service.listen(4)
        asked, release = threading.Event(), threading.Event()

        def render_service():
            conn, _ = service.accept()
            asked.set()
            release.wait(60)
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close()

        threading.Thread(target=render_service, daemon=True).start()
        server = Server(env_extra={"KICAD_SERVICE_API": f"http://127.0.0.1:{service.getsockname()[1]}"})
        sheet = json.dumps({"kicadSch": "(kicad_sch (version 20231120))", "name": "drawn"}).encode()
        loading = threading.Thread(target=server.post, args=("/load", sheet))
        try:
            loading.start()
            self.assertTrue(asked.wait(30))  # the load is being drawn
            self.assertEqual(server.request("GET", "/version")[:2], (200, "application/json"))
            self.assertEqual(server.get("/state"), b"{}")
            release.set()
            loading.join()
            self.assertEqual(json.loads(server.get("/state"))["name"], "drawn")
        finally:
            release.set()
            server.stop()
            service.close()


@unittest.skipUnless(BIN, "needs VEXO_BIN")
class TricklingFlood(unittest.TestCase):
    def test_4200_trickling_connections_leave_room_for_a_normal_client(self):
        server = Server()
        flood = []
        try:
            # Another peer (127.0.0.2) holds more connections than there are slots.
            for _ in range(4200):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=10,
                                             source_address=("127.0.0.2", 0))
                s.sendall(b"GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                flood.append(s)
            for _ in range(20):
                status, _, body, _ = server.request("GET", "/version")
                self.assertEqual((status, body[:8]), (200, b'{"name":'))
            self.assertEqual(run_cli("health", "--port", str(server.port))[1][:4], "OK: ")
        finally:
            for s in flood:
                s.close()
            server.stop()


if __name__ == "__main__":
    unittest.main()
