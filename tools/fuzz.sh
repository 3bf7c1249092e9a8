#!/bin/sh
# make fuzz: builds the libFuzzer targets with clang (ASan + UBSan) in
# build-fuzz and runs each for a bounded time, one process at a time, on a
# seed corpus (the Altium seed generator's output, the EAGLE fixtures, request
# and KiCad seeds). FUZZ_SECONDS sets the time per
# target (default 60), FUZZ_RUNS a number of executions to stop at, FUZZ_TARGETS
# which targets run; the corpora grown under build-fuzz/fuzz/corpus/ are
# kept between runs.
set -eu
cd "$(dirname "$0")/.."
BUILD="${FUZZ_BUILD:-build-fuzz}"
TIME="${FUZZ_SECONDS:-60}"
TARGETS="${FUZZ_TARGETS:-cfb_fuzz altium_fuzz records_fuzz http_fuzz kicad_fuzz eagle_fuzz legacy_fuzz}"
# Short allocation stacks make the allocation-heavy record code about half
# again as fast; rerun a crashing input without them for full reports.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"
# An undefined-behaviour report ends the run like a crash.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DVEXO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
SEEDS="$BUILD/fuzz/seeds"
case " $TARGETS " in
  *" cfb_fuzz "*|*" altium_fuzz "*|*" records_fuzz "*)
    cmake --build "$BUILD" -j "${JOBS:-2}" --target altium_fuzz_seeds
    "$BUILD/fuzz/altium_fuzz_seeds" "$SEEDS" ;;
esac
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "${JOBS:-2}" --target $TARGETS

# Requests for the HTTP target: its first byte is the size of the pieces
# the rest arrives in (0: all at once), its top bit a peer from another
# machine.
mkdir -p "$SEEDS/http"
seed() { printf '%b' "$2" >"$SEEDS/http/$1"; }
seed get '\000GET /state?x HTTP/1.1\r\nHost: 127.0.0.1:8785\r\n\r\nGET /ui/pull HTTP/1.1\r\n\r\n'
seed enrich '\007GET /enrich?mpn=4.7k%CE%a9&lcsc=C1 HTTP/1.1\r\nHost: localhost\r\n\r\n'
seed toast '\000POST /ui/toast HTTP/1.1\r\nHost: [::1]:1\r\nOrigin: http://[::1]:1\r\nContent-Length: 18\r\n\r\n{"message":"done"}'
seed chunked '\003POST /load HTTP/1.1\r\nHost: viewer.lan\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{"kicadSch":"x",\r\n9\r\n"name":1}\r\n0\r\n\r\nGET /state HTTP/1.1\r\n\r\n'
seed cmd '\000POST /ui/cmd HTTP/1.0\r\nContent-Length: 16\r\nConnection: keep-alive\r\n\r\n{"action":"fit"}POST /console HTTP/1.1\r\nContent-Length: 3\r\n\r\n[1]GET /console HTTP/1.1\r\n\r\n'
seed coding '\000POST /ui/toast HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\nPOST /shutdown HTTP/1.1\r\n\r\n'
seed remote '\202HEAD /?token=t0k HTTP/1.1\r\nHost: 192.0.2.2:8785\r\n\r\nGET /state HTTP/1.1\r\n\r\n'
seed other '\001BREW /pot#x HTTP/1.1\r\nContent-Length: 2\r\n\r\nabHEAD / HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\nPOST /shutdown HTTP/1.1\r\n\r\n'
# KiCad seeds: the project's fixtures and the small real sheets of the corpus
# beside the project, when present (copied into the build folder only).
mkdir -p "$SEEDS/kicad"
cp tests/fixtures/kicad_model/*.kicad_sch tests/fixtures/cli/*.kicad_sch \
   tests/fixtures/browser/*.kicad_sch "$SEEDS/kicad/"
if [ -d ../shared/corpus/kicad ]; then
  find ../shared/corpus/kicad -name '*.kicad_sch' -size -64k -exec cp {} "$SEEDS/kicad/" \;
fi
# Legacy seeds: the fixture sheet with its cache behind "#CACHE", and the
# small legacy sheets of the corpus when present.
mkdir -p "$SEEDS/legacy"
{ cat src/kicad_legacy/testdata/mini.sch; printf '\n#CACHE\n'; cat src/kicad_legacy/testdata/mini-cache.lib; } \
  >"$SEEDS/legacy/mini"
if [ -d ../shared/corpus/kicad5 ]; then
  find ../shared/corpus/kicad5 -name '*.sch' -size -128k -exec sh -c 'head -c 8192 "$1" >"$2/$(basename "$1" | tr -c "A-Za-z0-9\n" _)"' _ {} "$SEEDS/legacy" \;
fi
for t in $TARGETS; do
  # Inputs stay small so that each run does many executions: a version 4
  # container needs 20 KiB, a record stream far less.
  extra=""
  case "$t" in
    records_fuzz) seeds="$SEEDS/streams"; max_len=2048 ;;
    http_fuzz) seeds="$SEEDS/http"; max_len=4096 ;;
    # EAGLE: the hand-written fixtures, and a dictionary of the format's tags.
    eagle_fuzz) seeds="src/eagle_sch/testdata"; max_len=8192
                extra="-dict=src/eagle_sch/eagle_fuzz.dict" ;;
    altium_fuzz) seeds="$SEEDS/containers"; max_len=8704 ;;
    # Real sheets are larger; their first 64 KiB hold every kind of item.
    # Small texts run fastest and reach every reader; the keywords help.
    kicad_fuzz) seeds="$SEEDS/kicad"; max_len=4096; extra="-dict=tools/kicad_fuzz.dict" ;;
    # Legacy sheets: a sheet, optionally "#CACHE" and its symbol cache.
    # Entropic scheduling costs this target ten times its executions.
    legacy_fuzz) seeds="$SEEDS/legacy"; max_len=1024; extra="-dict=tools/legacy_fuzz.dict -entropic=0" ;;
    *) seeds="$SEEDS/containers"; max_len=20480 ;;
  esac
  corpus="$BUILD/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t (${TIME}s)"
  # shellcheck disable=SC2086
  "$BUILD/fuzz/$t" -max_total_time="$TIME" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/$t-" $extra "$corpus" "$seeds"
done
