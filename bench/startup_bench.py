"""Start-up figures: the whole process for `--version` against /bin/true,
and for a small render against copying its file with dd, measured in the
same hyperfine run so the ratios hold while the machine's speed drifts.
Prints the shared libraries the loader opens for each, too. The render
service is unreachable (KICAD_SERVICE_API unset), as in everyday use without
one.

Target: --version at most 3x /bin/true."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN = os.environ.get("VEXO_BIN", "build/vexo-schematic")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", ".")
SHEET = os.path.join(SOURCE, "examples", "power.kicad_sch")


def libraries(args, env):
    trace = subprocess.run(args, capture_output=True, env=dict(env, LD_DEBUG="files")).stderr
    return len(set(re.findall(rb"\bfile=(\S+)\s+\[0\];\s+needed by", trace)))


def main():
    if shutil.which("hyperfine") is None:
        print("hyperfine not installed: no start-up figures")
        return 0
    env = dict(os.environ)
    env.pop("KICAD_SERVICE_API", None)
    out = tempfile.mkdtemp(prefix="vexo-startup-")
    svg = os.path.join(out, "sheet.svg")
    commands = [
        ("/bin/true", ["/bin/true"]),
        ("--version", [BIN, "--version"]),
        ("dd copy", ["dd", f"if={SHEET}", f"of={os.path.join(out, 'copy')}", "status=none"]),
        ("render", [BIN, "render", "--file", SHEET, "--out", svg]),
    ]
    report = os.path.join(out, "hyperfine.json")
    subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", "300", "--style", "none",
                    "--export-json", report, *[" ".join(c) for _, c in commands]],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    with open(report) as f:
        results = json.load(f)["results"]
    # The median resists the outliers of a shared machine better than the mean.
    medians = {name: r["median"] * 1e3 for (name, _), r in zip(commands, results)}
    print(f"{'command':<12} {'median_ms':>10} {'libraries':>10}")
    for name, args in commands:
        print(f"{name:<12} {medians[name]:>10.2f} {libraries(args, env):>10}")
    print(f"--version / /bin/true: {medians['--version'] / medians['/bin/true']:.2f}x (target 3x)")
    print(f"render {os.path.basename(SHEET)} / dd copy: {medians['render'] / medians['dd copy']:.2f}x")
    shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
