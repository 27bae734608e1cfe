#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 300] [build folder]
# Targets run one after another; set QF_FUZZ_JOBS=N to run up to N at once
# (each under nice).
# Findings (crash-*, timeout-*, leak-*) land in <build>/fuzz/findings.
set -eu
seconds=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/../build-fuzz}
jobs=${QF_FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQF_FUZZ=ON -DQF_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="fuzz_approx_date fuzz_time_by_format fuzz_list_line fuzz_mlsx_dos fuzz_multistatus
  fuzz_box_items fuzz_fennick_items fuzz_lantry_items fuzz_pellmoor_items fuzz_skerrow_items
  fuzz_vessora_items fuzz_account_answers fuzz_push_message"
cmake --build "$build" -j4 --target $targets

findings="$build/fuzz/findings"
mkdir -p "$findings"
run() {
  name=$1
  corpus_src="$root/fuzz/corpus/${name#fuzz_}"
  corpus="$build/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  [ -d "$corpus_src" ] && cp -n "$corpus_src"/* "$corpus"/ 2>/dev/null || true
  echo "== $name: ${seconds}s"
  status=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$findings/$name-" -print_final_stats=1 "$corpus" \
    >"$build/fuzz/$name.log" 2>&1 || status=$?
  tail -n 12 "$build/fuzz/$name.log"
  echo "== $name: exit $status"
  return $status
}

failed=0
pids=""
for t in $targets; do
  if [ "$jobs" -gt 1 ]; then
    # At most $jobs at once: wait for the oldest before starting another.
    set -- $pids
    if [ $# -ge "$jobs" ]; then
      wait "$1" || failed=1
      shift
      pids="$*"
    fi
    run "$t" & pids="$pids $!"
  else
    run "$t" || failed=1
  fi
done
for p in $pids; do wait "$p" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found problems; see $findings" >&2
  exit 1
fi
echo "all fuzz targets ran clean for ${seconds}s each"
