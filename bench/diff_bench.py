"""Diff figures: `diff --json` of two revisions of the 73-sheet vme-wren
demo design (the design against a copy with a few edits) against one
`embed` of it, time and peak memory, each the median of three runs.

Target: the diff at most 2x the embed's time and 2x its memory."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("VEXO_BIN", "build/vexo-schematic")
DEMOS = os.environ.get("VEXO_DEMOS_DIR", "/usr/share/kicad/demos")
DESIGN = os.path.join(DEMOS, "vme-wren")
ROOT = "vme-wren.kicad_sch"


def measure(args):
    """Wall seconds and peak resident KiB of one run of `args`."""
    env = dict(os.environ)
    env.pop("KICAD_SERVICE_API", None)
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss, proc.returncode


def edit(path, old, new, nth=1):
    """Replaces the nth occurrence of `old` (library symbols come first in a file)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    at = -1
    for _ in range(nth):
        at = text.find(old, at + 1)
        if at < 0:
            return False
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:at] + new + text[at + len(old):])
    return True


def main():
    if not os.path.isfile(os.path.join(DESIGN, ROOT)):
        print("no vme-wren demo design: no diff figures")
        return 0
    out = tempfile.mkdtemp(prefix="vexo-diff-bench-")
    old, new = os.path.join(out, "old"), os.path.join(out, "new")
    shutil.copytree(DESIGN, old)
    shutil.copytree(DESIGN, new)
    # A few edits a review would show: a value changed, a label renamed.
    edit(os.path.join(new, "clocks.kicad_sch"), '"Value" "CC0402_100NF_16V_10%_X7R"', '"Value" "CC0402_220NF_16V_10%_X7R"', 3)
    edit(os.path.join(new, "flash.kicad_sch"), '(label "', '(label "RENAMED_')
    runs = {"embed": [], "diff": []}
    for _ in range(3):
        runs["embed"].append(measure([BIN, "embed", "--file", os.path.join(new, ROOT),
                                      "--out", os.path.join(out, "page.html")]))
        runs["diff"].append(measure([BIN, "diff", "--old", os.path.join(old, ROOT),
                                     "--new", os.path.join(new, ROOT), "--json"]))
    figures = {}
    for name, results in runs.items():
        figures[name] = (statistics.median(r[0] for r in results), statistics.median(r[1] for r in results),
                         results[-1][2])
        print(f"{name:<6} {figures[name][0] * 1e3:9.0f} ms {figures[name][1] / 1024:8.1f} MiB  exit {figures[name][2]}")
    print(f"diff / embed (vme-wren): time {figures['diff'][0] / figures['embed'][0]:.2f}x, "
          f"memory {figures['diff'][1] / figures['embed'][1]:.2f}x (target 2x each)")
    shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
