#!/bin/sh
# make run: renders the bundled example's sheets to out/, then serves the top
# sheet live until the server is shut down (Ctrl-C, or
# `vexo-schematic ui ...` / POST /shutdown from another shell).
set -eu
BIN="$1"
PORT="${2:-8785}"
cd "$(dirname "$0")/.."
mkdir -p out
for f in examples/*.kicad_sch; do
  "$BIN" render --file "$f" --out "out/$(basename "$f" .kicad_sch).svg" --meta
done
echo "OK: example sheets rendered to $(pwd)/out/"
echo "Hint: open http://127.0.0.1:$PORT/ in a browser (stop with Ctrl-C)"
exec "$BIN" serve --file examples/top.kicad_sch --port "$PORT"
