"""Batch render against one process per file: the whole corpus rendered by
one `render --file CORPUS --out DIR` (one worker per core) and by a shell
loop running `render --file F --out F.svg` for each of the same files, one
after the other. The two alternate three times; the best of each is kept so
that a busy moment of the machine does not decide the figure.

Target: the batch at least 1.7x faster than the loop on 2 cores."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("VEXO_BIN", "build/vexo-schematic")
CORPUS = os.environ.get("VEXO_CORPUS_DIR", "../shared/corpus")
ROUNDS = 3


def timed(args, **kwargs):
    start = time.perf_counter()
    proc = subprocess.run(args, capture_output=True, **kwargs)
    return time.perf_counter() - start, proc


def main():
    if not os.path.isdir(CORPUS):
        print("corpus absent: no batch figures")
        return 0
    env = dict(os.environ)
    env.pop("KICAD_SERVICE_API", None)
    scratch = tempfile.mkdtemp(prefix="vexo-batch-bench-")
    try:
        # The batch's own JSON report names the files it picks, so the loop
        # renders exactly the same set.
        _, listing = timed([BIN, "render", "--file", CORPUS, "--out", os.path.join(scratch, "list"), "--json"], env=env)
        reports = [json.loads(line) for line in listing.stdout.splitlines()]
        files = [r["file"] for r in reports[:-1]]
        loop_out = os.path.join(scratch, "loop")
        os.makedirs(loop_out)
        script = ('i=0; for f in "$@"; do i=$((i+1)); '
                  f'"{BIN}" render --file "$f" --out "{loop_out}/$i.svg" >/dev/null 2>&1; done')
        batch, loop = [], []
        for _ in range(ROUNDS):
            seconds, _ = timed(["sh", "-c", script, "sh"] + files, env=env)
            loop.append(seconds)
            seconds, proc = timed([BIN, "render", "--file", CORPUS, "--out", os.path.join(scratch, "batch")], env=env)
            batch.append(seconds)
        cores = len(os.sched_getaffinity(0))
        summary = proc.stdout.decode(errors="replace").strip().splitlines()[-1]
        print(f"corpus: {len(files)} schematics, {cores} cores")
        print(f"  shell loop, one process per file: {min(loop):7.2f} s (best of {ROUNDS})")
        print(f"  render --file CORPUS (batch):     {min(batch):7.2f} s (best of {ROUNDS})")
        print(f"  batch speed-up: {min(loop) / min(batch):.2f}x (target >= 1.7x on 2 cores)")
        print(f"  batch summary: {summary}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
