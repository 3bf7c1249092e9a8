"""The full and the plain built-in drawing of a large KiCad sheet, whole
process, beside a `dd` copy of the same file taken in the same run.

The sheet is the corpus sheet StickHub repeated on a grid (its library once,
its placed items shifted into each cell) to about 0.8, 2.9 and 11 MB. No
render service is named, so the built-in drawings draw every sheet. Printed
per size: the median wall time of `dd`, of `render --drawing plain` and of
`render --drawing full`, the ratios to `dd`, and the peak resident set of
the full render as a multiple of the file size. Skips when the corpus or the
binary is absent."""

import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("VEXO_BIN", "build/vexo-schematic")
CORPUS = os.environ.get("VEXO_CORPUS_DIR", "../shared/corpus")
OUT = os.environ.get("VEXO_BENCH_OUT", tempfile.gettempdir())
SOURCE = os.path.join(CORPUS, "kicad", "stickhub", "StickHub.kicad_sch")
RUNS = int(os.environ.get("VEXO_BENCH_RUNS", "5"))
COORD = re.compile(r"\((at|xy|start|end|center|mid) (-?[\d.]+) (-?[\d.]+)")


def synthetic(copies):
    """StickHub with its placed items repeated `copies` times on a grid."""
    lines = open(SOURCE, encoding="utf-8").read().split("\n")
    lib_end = next(i for i, l in enumerate(lines) if l.startswith("  (lib_symbols"))
    lib_end = next(i for i in range(lib_end, len(lines)) if lines[i] == "  )")
    tail = next(i for i, l in enumerate(lines) if l.startswith("  (sheet_instances"))
    head, body, trailer = lines[: lib_end + 1], "\n".join(lines[lib_end + 1 : tail]), lines[tail:]
    side = max(1, round(copies ** 0.5))
    parts = ["\n".join(head)]
    for k in range(copies):
        dx, dy = 300.0 * (k % side), 420.0 * (k // side)
        parts.append(COORD.sub(lambda m: "(%s %.4f %.4f" % (m.group(1), float(m.group(2)) + dx,
                                                             float(m.group(3)) + dy), body))
    parts.append("\n".join(trailer))
    return "\n".join(parts)


def timed(args, env):
    """Median wall seconds of `args` and the largest child peak RSS in kB."""
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times), resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def main():
    if not (os.path.exists(SOURCE) and os.path.exists(BIN)):
        print("full_drawing_bench: skipped (no corpus or binary)")
        return
    env = {k: v for k, v in os.environ.items() if k != "KICAD_SERVICE_API"}
    print("%-8s %8s %8s %8s %8s %7s %7s %9s" %
          ("copies", "MB", "dd ms", "plain ms", "full ms", "plain×", "full×", "full RSS×"))
    for copies in (3, 11, 42):
        path = os.path.join(OUT, "stickhub_grid_%d.kicad_sch" % copies)
        with open(path, "w", encoding="utf-8") as f:
            f.write(synthetic(copies))
        size = os.path.getsize(path)
        svg = os.path.join(OUT, "stickhub_grid.svg")
        dd, _ = timed(["dd", "if=" + path, "of=" + svg, "bs=1M", "status=none"], env)
        plain, _ = timed([BIN, "render", "--file", path, "--out", svg, "--drawing", "plain"], env)
        # A fresh process measures the peak of the full render alone.
        probe = subprocess.run(
            [sys.executable, "-c",
             "import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
             BIN, "render", "--file", path, "--out", svg, "--drawing", "full"],
            env=env, capture_output=True, text=True, check=True)
        peak_kb = int(probe.stdout.strip())
        full, _ = timed([BIN, "render", "--file", path, "--out", svg, "--drawing", "full"], env)
        print("%-8d %8.2f %8.1f %8.1f %8.1f %7.1f %7.1f %9.2f" %
              (copies, size / 1e6, dd * 1e3, plain * 1e3, full * 1e3, plain / dd, full / dd,
               peak_kb * 1024 / size))


if __name__ == "__main__":
    main()
