#!/bin/sh
# make run: renders the bundled example and serves it live.
set -eu
BIN="$1"
PORT="${2:-8785}"
cd "$(dirname "$0")/.."
mkdir -p out
for f in examples/*.kicad_sch; do
  "$BIN" render --file "$f" --out "out/$(basename "$f" .kicad_sch).svg" --meta
done
echo "OK: example sheets rendered to $(pwd)/out/"
