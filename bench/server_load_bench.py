"""Load and faults on the live server: 10,000 mixed requests from 8
concurrent keep-alive clients (state, enrich, ui/pull, console posts) while a
client that never sends holds a connection open and a few malformed requests
arrive. Prints requests/s, latency percentiles, the server's RSS before and
after, and checks that no console line within the ring's bound was lost.

Then the slow-client phase: 320 connections each send one header line per
second, never finishing their request head, while a normal client asks
GET /version every 100 ms. Prints that client's latencies (the goal: every
answer within 100 ms) and how many of the slow connections the server
dropped, and after how long."""

import http.client
import json
import multiprocessing
import os
import socket
import subprocess
import threading
import time

BIN = os.environ["VEXO_BIN"]
SRC = os.environ.get("VEXO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
EXAMPLE = os.path.join(SRC, "examples", "top.kicad_sch")
CLIENTS = 8
TOTAL = 10_000
RING = 500
MALFORMED = [
    b"GARBAGE\r\n\r\n",
    b"GET / HTTP/1.1\r\nno colon here\r\n\r\n",
    b"POST /console HTTP/1.1\r\nContent-Length: nope\r\n\r\n",
    b"POST /console HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\n\r\n",
    b"BREW /pot HTTP/1.1\r\n\r\n",
    b"GET /enrich?mpn=a?b HTTP/1.1\r\n\r\n",
    b"\x00\xff\xfe\r\n\r\n",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """User plus system CPU time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def send_malformed(port):
    for data in MALFORMED:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=6) as s:
                s.sendall(data)
                s.recv(4096)
        except OSError:
            pass


def client(port, index, count, latencies, posted, errors):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    kinds = ("state", "enrich", "pull", "console")
    for i in range(count):
        kind = kinds[(i + index) % 4]
        start = time.perf_counter()
        try:
            if kind == "console":
                line = f"client {index} line {i}"
                conn.request("POST", "/console", json.dumps({"level": "log", "msg": line}),
                             {"Content-Type": "application/json"})
                posted.append(line)
            elif kind == "state":
                conn.request("GET", "/state")
            elif kind == "enrich":
                conn.request("GET", f"/enrich?mpn=part{i % 50}&lcsc=C{1000 + i % 50}")
            else:
                conn.request("GET", "/ui/pull")
            res = conn.getresponse()
            res.read()
            if res.status != 200:
                errors.append(f"{kind}: {res.status}")
        except (OSError, http.client.HTTPException) as e:
            errors.append(f"{kind}: {e}")
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        latencies.append(time.perf_counter() - start)
    conn.close()


def console_intact(port, posted_by_client):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", "/console")
    lines = [entry["msg"] for entry in json.loads(conn.getresponse().read())["lines"]]
    conn.close()
    if len(lines) != RING or len(set(lines)) != RING:
        return False, lines
    # What the ring holds of each client must be an unbroken tail of what it posted.
    for index, posted in enumerate(posted_by_client):
        kept = [l for l in lines if l.startswith(f"client {index} ")]
        if kept != posted[len(posted) - len(kept):]:
            return False, lines
    return True, lines


SLOW_CLIENTS = 320
SLOW_SECONDS = 15


def trickle(port, ready, result):
    """Opens the slow connections and sends each a header line per second;
    puts the times (s) after which the server dropped them on `result`."""
    slow = []
    for _ in range(SLOW_CLIENTS):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        s.setblocking(False)
        slow.append(s)
    opened = time.perf_counter()
    ready.set()
    dropped_after = {}
    for second in range(SLOW_SECONDS):
        for i, s in enumerate(slow):
            if i in dropped_after:
                continue
            try:
                s.sendall(b"X-Slow-%d: a\r\n" % second)
                if s.recv(100) == b"":
                    dropped_after[i] = time.perf_counter() - opened
            except BlockingIOError:
                pass
            except OSError:
                dropped_after[i] = time.perf_counter() - opened
        time.sleep(1)
    for s in slow:
        s.close()
    result.put(sorted(dropped_after.values()))


def slow_phase(port):
    """Returns the normal client's latencies (s), the count of unanswered
    requests, and the times (s) after which slow connections were dropped.
    The slow connections live in a process of their own so that sending to
    them never delays the normal client."""
    ready, result = multiprocessing.Event(), multiprocessing.Queue()
    child = multiprocessing.Process(target=trickle, args=(port, ready, result))
    child.start()
    ready.wait(60)
    latencies, unanswered = [], 0
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    while child.is_alive() and result.empty():
        start = time.perf_counter()
        try:
            conn.request("GET", "/version")
            conn.getresponse().read()
            latencies.append(time.perf_counter() - start)
        except (OSError, http.client.HTTPException):
            unanswered += 1
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        time.sleep(0.1)
    conn.close()
    dropped = result.get(timeout=60)
    child.join()
    return latencies, unanswered, dropped


def main():
    port = free_port()
    env = dict(os.environ)
    env["PATH"] = os.path.join(SRC, "tests", "fixtures", "bin") + os.pathsep + env.get("PATH", "")
    env["VEXO_TEST_PORT_FORWARD"] = "127.0.0.1:9"
    proc = subprocess.Popen([BIN, "serve", "--file", EXAMPLE, "--port", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    proc.stderr.readline()  # the "serving on" line
    try:
        silent = socket.create_connection(("127.0.0.1", port))  # never sends
        time.sleep(0.5)
        rss_before = rss_kib(proc.pid)

        latencies, errors = [], []
        posted = [[] for _ in range(CLIENTS)]
        threads = [threading.Thread(target=client,
                                    args=(port, i, TOTAL // CLIENTS, latencies, posted[i], errors))
                   for i in range(CLIENTS)]
        faults = threading.Thread(target=send_malformed, args=(port,))
        cpu_before = cpu_seconds(proc.pid)
        start = time.perf_counter()
        faults.start()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        faults.join()
        cpu_used = cpu_seconds(proc.pid) - cpu_before
        rss_after = rss_kib(proc.pid)

        latencies.sort()
        pct = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))] * 1000
        intact, _ = console_intact(port, posted)
        total_posted = sum(len(p) for p in posted)
        print(f"requests: {len(latencies)} from {CLIENTS} keep-alive clients "
              f"(+{len(MALFORMED)} malformed, 1 silent connection), errors: {len(errors)}")
        print(f"throughput: {len(latencies) / elapsed:.0f} requests/s over {elapsed:.2f} s")
        print(f"server CPU: {cpu_used:.2f} s, {cpu_used / len(latencies) * 1e6:.0f} us per request "
              "(steadier than throughput on a shared machine)")
        print(f"latency: p50 {pct(0.50):.2f} ms, p99 {pct(0.99):.2f} ms, max {latencies[-1] * 1000:.2f} ms")
        print(f"server RSS: {rss_before / 1024:.1f} MiB before, {rss_after / 1024:.1f} MiB after")
        print(f"console ring: {RING} kept of {total_posted} posted; "
              f"{'no line lost within the bound' if intact else 'LINES LOST OR OUT OF ORDER'}")
        for e in errors[:5]:
            print("  error:", e)
        silent.close()

        slow_lat, unanswered, dropped = slow_phase(port)
        slow_lat.sort()
        over = sum(1 for l in slow_lat if l > 0.1)
        print(f"slow clients: {SLOW_CLIENTS} connections sending one header line per second "
              f"for {SLOW_SECONDS} s")
        if slow_lat:
            print(f"  normal client: {len(slow_lat)} answered, {unanswered} unanswered, "
                  f"p50 {slow_lat[len(slow_lat) // 2] * 1000:.2f} ms, max {slow_lat[-1] * 1000:.2f} ms, "
                  f"{over} over 100 ms")
        else:
            print(f"  normal client: nothing answered, {unanswered} unanswered")
        if dropped:
            print(f"  dropped by the server: {len(dropped)} of {SLOW_CLIENTS}, "
                  f"after {dropped[0]:.1f} to {dropped[-1]:.1f} s")
        else:
            print(f"  dropped by the server: none of {SLOW_CLIENTS}")
    finally:
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("POST", "/shutdown", b"")
            conn.getresponse().read()
        except OSError:
            pass
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    main()
