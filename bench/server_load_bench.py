"""Load and faults on the live server: 10,000 mixed requests from 8
concurrent keep-alive clients (state, enrich, ui/pull, console posts) while a
client that never sends holds a connection open and a few malformed requests
arrive. Prints requests/s, latency percentiles, the server's RSS before and
after, and checks that no console line within the ring's bound was lost.

Then the slow-client phase: 320 connections each send one header line per
second, never finishing their request head, while a normal client asks
GET /version every 100 ms. Prints that client's latencies (the goal: every
answer within 100 ms) and how many of the slow connections the server
dropped, and after how long.

Then the slots phase: another peer (127.0.0.2) holds 4,200 connections, more
than the server has slots, each sending one header line per second and
reopened as soon as the server drops it, while a normal client opens a new
connection for each GET /version every 100 ms. Prints the share of its
answers within 100 ms (the goal: at least 99 %).

Then the stall phases: a normal client asks GET /version every 20 ms while
a 250 MiB /load is sent and rendered, and while 12 clients fetch /state of
an 11 MB sheet without pause. Prints that client's p99 (the goal: 50 ms),
and the server's RSS."""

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


FLOOD_CONNECTIONS = 4200
FLOOD_SECONDS = 25
FLOOD_PEER = "127.0.0.2"


def flood(port, ready, done, result):
    """Holds FLOOD_CONNECTIONS trickling connections from FLOOD_PEER,
    reopening each one the server drops, until `done`; puts how many were
    reopened on `result`."""
    import selectors

    def open_one():
        s = socket.socket()
        s.bind((FLOOD_PEER, 0))
        s.settimeout(5)
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        s.setblocking(False)
        return s

    conns = [open_one() for _ in range(FLOOD_CONNECTIONS)]
    ready.set()
    reopened, line = 0, 0
    while not done.is_set():
        line += 1
        for i, s in enumerate(conns):
            try:
                s.sendall(b"X-Slow-%d: a\r\n" % line)
                if s.recv(100) == b"":
                    raise ConnectionResetError
            except BlockingIOError:
                continue
            except OSError:
                s.close()
                try:
                    conns[i] = open_one()
                    reopened += 1
                except OSError:
                    pass
        done.wait(1)
    for s in conns:
        s.close()
    result.put(reopened)


def slots_phase(port):
    """The normal client's latencies (s, None for no answer) while the flood runs."""
    ready, done, result = multiprocessing.Event(), multiprocessing.Event(), multiprocessing.Queue()
    child = multiprocessing.Process(target=flood, args=(port, ready, done, result))
    child.start()
    ready.wait(120)
    latencies = []
    end = time.perf_counter() + FLOOD_SECONDS
    while time.perf_counter() < end:
        start = time.perf_counter()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            conn.request("GET", "/version")
            ok = conn.getresponse().read().startswith(b'{"name":')
            conn.close()
            latencies.append(time.perf_counter() - start if ok else None)
        except (OSError, http.client.HTTPException):
            latencies.append(None)
        time.sleep(0.1)
    done.set()
    reopened = result.get(timeout=120)
    child.join()
    return latencies, reopened


def version_probe(port, stop, latencies, every=0.02):
    """GET /version on one keep-alive connection every `every` s until `stop`."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    while not stop.is_set():
        start = time.perf_counter()
        try:
            conn.request("GET", "/version")
            conn.getresponse().read()
            latencies.append(time.perf_counter() - start)
        except (OSError, http.client.HTTPException):
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        time.sleep(every)
    conn.close()


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.99 * len(values)))] * 1000 if values else float("nan")


def big_sheet(target_bytes):
    """The example sheet's placed items repeated, shifted, until the text
    reaches `target_bytes`."""
    with open(EXAMPLE) as f:
        text = f.read().strip()
    assert text.endswith(")")
    # Top-level items of (kicad_sch ...), found by depth outside strings.
    items, depth, start, in_string, escape = [], 0, None, False, False
    for i, c in enumerate(text):
        if in_string:
            if escape:
                escape = False
            elif c == "\\":
                escape = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "(":
            depth += 1
            if depth == 2:
                start = i
        elif c == ")":
            if depth == 2:
                items.append(text[start:i + 1])
            depth -= 1
    placed = [t for t in items if t.split(None, 1)[0][1:] in
              ("symbol", "wire", "junction", "label", "global_label", "text", "no_connect")]
    head = text[:text.index(placed[0])] if placed else text[:-1]
    out, copy = [head], 0
    size = len(head)
    import re as _re
    shift = _re.compile(r"\((at|xy) (-?[0-9.]+) (-?[0-9.]+)")
    while size < target_bytes and placed:
        copy += 1
        dx, dy = 300 * (copy % 40), 200 * (copy // 40)
        moved = [shift.sub(lambda m: f"({m.group(1)} {float(m.group(2)) + dx:g} {float(m.group(3)) + dy:g}",
                           t) for t in placed]
        block = "\n".join(moved)
        out.append(block)
        size += len(block)
    return "\n".join(out) + "\n)"


def post_load(port, body):
    with socket.create_connection(("127.0.0.1", port), timeout=600) as s:
        s.sendall(b"POST /load HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                  b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body))
        s.sendall(body)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


def load_stall_phase(port, pid):
    """/version p99 (ms) while a 250 MiB /load is sent and rendered, its
    duration (s), and the peak RSS seen (MiB)."""
    filler = " (junk)" * ((250 << 20) // 7)
    body = json.dumps({"kicadSch": "(kicad_sch (version 20231120)" + filler + ")", "name": "big"}).encode()
    del filler
    stop, latencies = threading.Event(), []
    probe = threading.Thread(target=version_probe, args=(port, stop, latencies))
    probe.start()
    peak = [0]

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], rss_kib(pid))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.perf_counter()
    answer = post_load(port, body)
    took = time.perf_counter() - start
    stop.set()
    probe.join()
    sampler.join()
    ok = answer.startswith(b"HTTP/1.1 200 ")
    return p99(latencies), len(latencies), took, ok, peak[0] / 1024


def fetch_states(port, clients, done, result):
    """`clients` threads fetching /state without pause until `done`; puts
    (answers served, size of the last) on `result`."""
    served, size = [0], [0]

    def fetch_state():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        while not done.is_set():
            try:
                conn.request("GET", "/state")
                size[0] = len(conn.getresponse().read())
                served[0] += 1
            except (OSError, http.client.HTTPException):
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        conn.close()

    fetchers = [threading.Thread(target=fetch_state) for _ in range(clients)]
    for t in fetchers:
        t.start()
    for t in fetchers:
        t.join()
    result.put((served[0], size[0]))


def state_stall_phase(port, seconds=10, clients=12):
    """/version p99 (ms) while `clients` fetch /state without pause; the
    /state size and how many were served. The fetchers run in a process of
    their own so that reading the large answers never delays the probe."""
    done, result = multiprocessing.Event(), multiprocessing.Queue()
    child = multiprocessing.Process(target=fetch_states, args=(port, clients, done, result))
    child.start()
    time.sleep(1)
    stop, latencies = threading.Event(), []
    probe = threading.Thread(target=version_probe, args=(port, stop, latencies))
    probe.start()
    time.sleep(seconds)
    stop.set()
    probe.join()
    done.set()
    served, size = result.get(timeout=120)
    child.join()
    return p99(latencies), len(latencies), size, served


def mixed_report(port, pid):
    silent = socket.create_connection(("127.0.0.1", port))  # never sends
    time.sleep(0.5)
    rss_before = rss_kib(pid)

    latencies, errors = [], []
    posted = [[] for _ in range(CLIENTS)]
    threads = [threading.Thread(target=client,
                                args=(port, i, TOTAL // CLIENTS, latencies, posted[i], errors))
               for i in range(CLIENTS)]
    faults = threading.Thread(target=send_malformed, args=(port,))
    cpu_before = cpu_seconds(pid)
    start = time.perf_counter()
    faults.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    faults.join()
    cpu_used = cpu_seconds(pid) - cpu_before
    rss_after = rss_kib(pid)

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


def slow_report(port, pid):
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


def slots_report(port, pid):
    cpu_before = cpu_seconds(pid)
    flood_lat, reopened = slots_phase(port)
    cpu_used = cpu_seconds(pid) - cpu_before
    answered = [l for l in flood_lat if l is not None]
    fast = sum(1 for l in answered if l <= 0.1)
    print(f"slots: {FLOOD_CONNECTIONS} trickling connections from {FLOOD_PEER} for "
          f"{FLOOD_SECONDS} s, {reopened} reopened after the server dropped them; "
          f"server CPU {cpu_used:.1f} s, load average {os.getloadavg()[0]:.1f}")
    print(f"  normal client (a new connection per GET /version): {len(answered)} of "
          f"{len(flood_lat)} answered, {fast / max(1, len(flood_lat)) * 100:.1f} % within 100 ms, "
          f"p99 {p99(answered):.2f} ms")


def load_report(port, pid):
    v99, count, took, ok, peak = load_stall_phase(port, pid)
    print(f"250 MiB /load: answered {'200' if ok else 'NOT 200'} after {took:.1f} s; "
          f"/version p99 {v99:.2f} ms over {count} requests; server peak RSS {peak:.0f} MiB")


def state_report(port, pid):
    sheet = big_sheet(11 << 20)
    loaded = post_load(port, json.dumps({"kicadSch": sheet, "name": "eleven"}).encode())
    assert loaded.startswith(b"HTTP/1.1 200 "), loaded[:100]
    v99, count, size, served = state_stall_phase(port)
    print(f"/state of a {len(sheet) / 1e6:.1f} MB sheet ({size / 1e6:.1f} MB answers), "
          f"12 clients: {served} served; /version p99 {v99:.2f} ms over {count} requests; "
          f"server RSS {rss_kib(pid) / 1024:.0f} MiB")


# VEXO_BENCH_PHASES picks some of them, comma-separated, in this order.
PHASES = {"mixed": mixed_report, "slow": slow_report, "slots": slots_report,
          "load": load_report, "state": state_report}


def main():
    port = free_port()
    env = dict(os.environ)
    env["PATH"] = os.path.join(SRC, "tests", "fixtures", "bin") + os.pathsep + env.get("PATH", "")
    env["VEXO_TEST_PORT_FORWARD"] = "127.0.0.1:9"
    proc = subprocess.Popen([BIN, "serve", "--file", EXAMPLE, "--port", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    proc.stderr.readline()  # the "serving on" line
    chosen = os.environ.get("VEXO_BENCH_PHASES", ",".join(PHASES)).split(",")
    try:
        for name, report in PHASES.items():
            if name in chosen:
                report(port, proc.pid)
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
