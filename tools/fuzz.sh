#!/bin/sh
# make fuzz: builds the libFuzzer targets with clang (ASan + UBSan) in
# build-fuzz and runs each for a bounded time, one process at a time, on a
# seed corpus (the Altium seed generator's output; the EAGLE fixtures). FUZZ_SECONDS sets the time per
# target (default 60); the corpora grown under build-fuzz/fuzz/corpus/ are
# kept between runs.
set -eu
cd "$(dirname "$0")/.."
BUILD="${FUZZ_BUILD:-build-fuzz}"
TIME="${FUZZ_SECONDS:-60}"
TARGETS="${FUZZ_TARGETS:-cfb_fuzz altium_fuzz records_fuzz eagle_fuzz}"
# Short allocation stacks make the allocation-heavy record code about half
# again as fast; rerun a crashing input without them for full reports.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"
# An undefined-behaviour report ends the run like a crash.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DVEXO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "${JOBS:-2}" --target altium_fuzz_seeds cfb_fuzz altium_fuzz records_fuzz \
  eagle_fuzz

SEEDS="$BUILD/fuzz/seeds"
"$BUILD/fuzz/altium_fuzz_seeds" "$SEEDS"
for t in $TARGETS; do
  # Inputs stay small so that each run does many executions: a version 4
  # container needs 20 KiB, a record stream far less.
  extra=""
  case "$t" in
    records_fuzz) seeds="$SEEDS/streams"; max_len=2048 ;;
    # EAGLE: the hand-written fixtures, and a dictionary of the format's tags.
    eagle_fuzz) seeds="src/eagle_sch/testdata"; max_len=8192
                extra="-dict=src/eagle_sch/eagle_fuzz.dict" ;;
    altium_fuzz) seeds="$SEEDS/containers"; max_len=8704 ;;
    *) seeds="$SEEDS/containers"; max_len=20480 ;;
  esac
  corpus="$BUILD/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t (${TIME}s)"
  # shellcheck disable=SC2086
  "$BUILD/fuzz/$t" -max_total_time="$TIME" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/$t-" $extra "$corpus" "$seeds"
done
