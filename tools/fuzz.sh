#!/bin/sh
# make fuzz: builds the libFuzzer targets with clang (ASan + UBSan) in
# build-fuzz and runs each for a bounded time, one process at a time, on a
# seed corpus written by the seed generator. FUZZ_SECONDS sets the time per
# target (default 60); the corpora grown under build-fuzz/fuzz/corpus/ are
# kept between runs.
set -eu
cd "$(dirname "$0")/.."
BUILD="${FUZZ_BUILD:-build-fuzz}"
TIME="${FUZZ_SECONDS:-60}"
TARGETS="${FUZZ_TARGETS:-cfb_fuzz altium_fuzz records_fuzz kicad_fuzz}"
# Short allocation stacks make the allocation-heavy record code about half
# again as fast; rerun a crashing input without them for full reports.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DVEXO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "${JOBS:-2}" --target altium_fuzz_seeds $TARGETS

SEEDS="$BUILD/fuzz/seeds"
"$BUILD/fuzz/altium_fuzz_seeds" "$SEEDS"
# KiCad seeds: the project's fixtures and the small real sheets of the corpus
# beside the project, when present (copied into the build folder only).
mkdir -p "$SEEDS/kicad"
cp tests/fixtures/kicad_model/*.kicad_sch tests/fixtures/cli/*.kicad_sch \
   tests/fixtures/browser/*.kicad_sch "$SEEDS/kicad/"
if [ -d ../shared/corpus/kicad ]; then
  find ../shared/corpus/kicad -name '*.kicad_sch' -size -64k -exec cp {} "$SEEDS/kicad/" \;
fi
for t in $TARGETS; do
  # Inputs stay small so that each run does many executions: a version 4
  # container needs 20 KiB, a record stream far less.
  extra=""
  case "$t" in
    records_fuzz) seeds="$SEEDS/streams"; max_len=2048 ;;
    altium_fuzz) seeds="$SEEDS/containers"; max_len=8704 ;;
    # Real sheets are larger; their first 64 KiB hold every kind of item.
    # Small texts run fastest and reach every reader; the keywords help.
    kicad_fuzz) seeds="$SEEDS/kicad"; max_len=4096; extra="-dict=tools/kicad_fuzz.dict" ;;
    *) seeds="$SEEDS/containers"; max_len=20480 ;;
  esac
  corpus="$BUILD/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t (${TIME}s)"
  "$BUILD/fuzz/$t" -max_total_time="$TIME" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/$t-" $extra "$corpus" "$seeds"
done
