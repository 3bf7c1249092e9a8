#!/bin/sh
# make bench: runs every benchmark and prints its figures. Benchmarks read the
# corpus beside the project when present and write scratch files under
# bench/out/.
set -eu
BUILD="${1:-build}"
cd "$(dirname "$0")/.."
export VEXO_BIN="$(pwd)/$BUILD/vexo-schematic"
export VEXO_SOURCE_DIR="$(pwd)"
export VEXO_CORPUS_DIR="$(pwd)/../shared/corpus"
export VEXO_BENCH_OUT="$(pwd)/bench/out"
mkdir -p "$VEXO_BENCH_OUT"
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*_bench.py; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  python3 "$s"
done
for s in bench/*_bench.mjs; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  node "$s"
done
