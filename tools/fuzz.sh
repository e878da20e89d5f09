#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang (build/fuzz) and runs each for
# FUZZ_SECONDS (default 60) on its corpus in the repository, one target at a time on one
# core. Afterwards the corpus is minimised back into fuzz/corpus/<name>/ (hand-written
# seed-* files always stay), anything that failed is left in fuzz/crashes/<name>/, and one
# table line per target gives executions, executions per second, corpus files and the
# outcome. Exits non-zero when any target found something.
#
#   tools/fuzz.sh [BUILD_DIR]        FUZZ_TARGETS="a b" runs only those targets.
#
# A target may have fuzz/<name>.dict (a libFuzzer dictionary) and fuzz/<name>.options
# (further libFuzzer flags on one line, e.g. -max_len=256).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "FUZZ_SECONDS must be a number of seconds" >&2; exit 2; }

tools/install-deps.sh --fuzz

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DQLM_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi

all=()
for f in fuzz/*_fuzz.cpp; do
  n=${f#fuzz/}
  all+=("${n%_fuzz.cpp}")
done
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  for t in "${targets[@]}"; do
    [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "no fuzz target '$t' (have: ${all[*]})" >&2; exit 2; }
  done
else
  targets=("${all[@]}")
fi

build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$build" --target "${build_targets[@]}"

logs=$build/logs
mkdir -p "$logs"
# Readable stack traces; leaks count as findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
command -v llvm-symbolizer-14 >/dev/null && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14)}

stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }

rows=()
failed=0
for t in "${targets[@]}"; do
  exe=$build/fuzz/fuzz_$t
  corpus=fuzz/corpus/$t
  crashes=fuzz/crashes/$t
  mkdir -p "$corpus" "$crashes"
  extra=()
  if [ -f "fuzz/$t.options" ]; then
    read -r -a extra < "fuzz/$t.options"
  fi
  flags=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" -timeout=10)
  [ -f "fuzz/$t.dict" ] && flags+=(-dict="fuzz/$t.dict")
  flags+=("${extra[@]}")
  before=$(find "$crashes" -type f | wc -l)
  echo "== fuzz_$t for ${seconds}s" >&2
  set +e
  "$exe" "${flags[@]}" "$corpus" >"$logs/$t.log" 2>&1
  rc=$?
  set -e
  after=$(find "$crashes" -type f | wc -l)
  execs=$(stat number_of_executed_units "$logs/$t.log")
  rate=$(stat average_exec_per_sec "$logs/$t.log")
  outcome=clean
  if [ "$rc" -ne 0 ] || [ "$after" -gt "$before" ]; then
    outcome="FOUND (rc $rc, $((after - before)) new file(s) in $crashes, log $logs/$t.log)"
    failed=1
    grep -m 5 -E 'ERROR|SUMMARY|runtime error|^[a-z_]+: ' "$logs/$t.log" >&2 || true
  fi
  # Minimise: the seeds first (always kept), then whatever else adds coverage.
  merged=$(mktemp -d "$build/merge-$t.XXXXXX")
  find "$corpus" -maxdepth 1 -type f -name 'seed-*' -exec cp {} "$merged/" \;
  others=$(mktemp -d "$build/others-$t.XXXXXX")
  find "$corpus" -maxdepth 1 -type f ! -name 'seed-*' -exec mv {} "$others/" \;
  set +e
  "$exe" -merge=1 "${extra[@]}" "$merged" "$others" >"$logs/$t.merge.log" 2>&1
  mrc=$?
  set -e
  if [ "$mrc" -eq 0 ]; then
    find "$merged" -maxdepth 1 -type f ! -name 'seed-*' -exec mv {} "$corpus/" \;
  else
    echo "merge of $t failed (log $logs/$t.merge.log); corpus kept unminimised" >&2
    find "$others" -maxdepth 1 -type f -exec mv {} "$corpus/" \;
  fi
  rm -rf "$merged" "$others"
  files=$(find "$corpus" -maxdepth 1 -type f | wc -l)
  rows+=("$(printf '%-14s %14s %10s %8s  %s' "$t" "${execs:-?}" "${rate:-?}" "$files" "$outcome")")
done

printf '\n%-14s %14s %10s %8s  %s\n' target executions exec/s corpus outcome
printf '%s\n' "${rows[@]}"
exit $failed
