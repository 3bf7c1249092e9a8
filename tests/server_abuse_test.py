"""The live server under a flood of enrichment requests: 5,000 distinct
/enrich keys, each answered at once, while a stand-in catalogue tool that
sleeps 30 s holds every lookup. No more than 4 tool processes may run at
once, the server's memory must not grow with the keys, and a shutdown must
end the process at once, killing the tools still running."""

import http.client
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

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


if __name__ == "__main__":
    unittest.main()
