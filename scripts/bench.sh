#!/bin/bash
# Sync benchmark: Quillfern's engine (bench driver qfbench, through the real
# loader, runner, engine and local-folder plug-in) against `cp -a` and
# `rclone copy --transfers N`, each run RUNS times, medians side by side.
#
#   A: 10,000 files of 4 KiB in 100 folders
#   B: 8 files of 128 MiB
#   C: A again with nothing changed (second run over the same target)
#
# Usage: scripts/bench.sh            (env: QF_BENCH_DIR, QF_BENCH_BUILD,
#                                     QF_BENCH_WORKERS=4, QF_BENCH_RUNS=3)
#        scripts/bench.sh --repeat N  stress mode: N fresh runs of set A only,
#                                     counting abnormal exits (a signal, such
#                                     as the abort of a crash) and runs that
#                                     failed or did not copy every file
# The page cache stays warm (dropping it needs root); every tool sees the same.
# qfbench logs warnings and errors only here, so the figures time the copy.
set -euo pipefail

REPEAT=0
if [ "${1:-}" = "--repeat" ]; then
  REPEAT=${2:?"usage: scripts/bench.sh [--repeat N]"}
  [[ "$REPEAT" =~ ^[1-9][0-9]*$ ]] || { echo "bench: --repeat needs a count" >&2; exit 2; }
fi

REPO=$(cd "$(dirname "$0")/.." && pwd)
WORK=${QF_BENCH_DIR:-/tmp/quillfern-bench}
BUILD=${QF_BENCH_BUILD:-$WORK/build}
WORKERS=${QF_BENCH_WORKERS:-4}
RUNS=${QF_BENCH_RUNS:-3}
TIME=/usr/bin/time

for tool in cmake rclone "$TIME" python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

echo "== building qfbench (Release, no sanitizers) in $BUILD"
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target qfbench pebblefold -j4 >/dev/null
QFBENCH="$BUILD/bin/qfbench"

mkdir -p "$WORK"
echo "== data sets in $WORK"
python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
def make(name, folders, files, size):
    root = os.path.join(work, name)
    marker = root + ".done"
    if os.path.exists(marker):
        return
    for f in range(folders):
        d = os.path.join(root, "d%03d" % f)
        os.makedirs(d, exist_ok=True)
        for i in range(files):
            with open(os.path.join(d, "f%04d.bin" % i), "wb") as out:
                left = size
                while left:
                    n = min(left, 1 << 20)
                    out.write(os.urandom(n))
                    left -= n
    open(marker, "w").close()
make("A", 100, 100, 4096)
make("B", 1, 8, 128 << 20)
PY

# measure NAME CMD... : appends "seconds peak_kib" of one run to $WORK/results/NAME
measure() {
  local name=$1; shift
  sync
  "$TIME" -f "%e %M" -o "$WORK/time.out" "$@" >/dev/null 2>"$WORK/last.err" || {
    echo "bench: $name failed:" >&2; cat "$WORK/last.err" >&2; exit 1; }
  cat "$WORK/time.out" >> "$WORK/results/$name"
}

if [ "$REPEAT" -gt 0 ]; then
  echo "== stress: $REPEAT fresh runs of set A with $WORKERS workers"
  abnormal=0; failed=0; incomplete=0
  for run in $(seq 1 "$REPEAT"); do
    rm -rf "$WORK/stress-dst" "$WORK/stress-state" && mkdir -p "$WORK/stress-dst"
    set +e
    out=$("$QFBENCH" --src "$WORK/A" --dst "$WORK/stress-dst" --workers "$WORKERS" \
            --state "$WORK/stress-state" --log-level 3 2>"$WORK/stress.err")
    rc=$?
    set -e
    if [ "$rc" -gt 128 ]; then
      abnormal=$((abnormal + 1))
      echo "run $run: abnormal exit $rc (signal $((rc - 128)))"
      tail -5 "$WORK/stress.err"
    elif [ "$rc" -ne 0 ]; then
      failed=$((failed + 1))
      echo "run $run: exit $rc: $(echo "$out" | head -1)"
    elif ! echo "$out" | grep -q "^files=10000 "; then
      incomplete=$((incomplete + 1))
      echo "run $run: not every file copied: $(echo "$out" | head -1)"
    fi
    if [ $((run % 20)) -eq 0 ]; then echo "  $run runs: $abnormal abnormal, $failed failed, $incomplete incomplete"; fi
  done
  rm -rf "$WORK/stress-dst" "$WORK/stress-state"
  echo "stress: $REPEAT runs of set A, $abnormal abnormal exits, $failed failed runs, $incomplete incomplete copies"
  [ $((abnormal + failed + incomplete)) -eq 0 ]
  exit
fi

rm -rf "$WORK/results" && mkdir -p "$WORK/results"
DST="$WORK/dst"
for run in $(seq 1 "$RUNS"); do
  echo "== run $run of $RUNS"
  for set in A B; do
    src="$WORK/$set"
    # Quillfern: fresh target and history; for A a second run over the same ones is C.
    rm -rf "$DST" "$WORK/state" && mkdir -p "$DST"
    measure "$set.quillfern" "$QFBENCH" --src "$src" --dst "$DST" --workers "$WORKERS" --state "$WORK/state" --log-level 3
    if [ "$set" = A ]; then
      measure "C.quillfern" "$QFBENCH" --src "$src" --dst "$DST" --workers "$WORKERS" --state "$WORK/state" --log-level 3
    fi
    diff -rq "$src" "$DST" >/dev/null || { echo "bench: quillfern copy of $set differs" >&2; exit 1; }
    rm -rf "$DST"
    measure "$set.cp" cp -a "$src" "$DST"
    rm -rf "$DST" && mkdir -p "$DST"
    measure "$set.rclone" rclone copy --config /dev/null --transfers "$WORKERS" "$src" "$DST"
    if [ "$set" = A ]; then
      measure "C.rclone" rclone copy --config /dev/null --transfers "$WORKERS" "$src" "$DST"
    fi
    rm -rf "$DST" "$WORK/state"
  done
done

python3 - "$WORK/results" "$WORKERS" <<'PY'
import os, statistics, sys
results, workers = sys.argv[1], int(sys.argv[2])
sets = {"A": (10000, 10000 * 4096), "B": (8, 8 * (128 << 20)), "C": (10000, 10000 * 4096)}
def med(name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    rows = [l.split() for l in open(path) if l.strip()]
    return statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows)
print()
print("%-4s %-10s %10s %12s %12s %12s" % ("set", "tool", "median s", "files/s", "MiB/s", "peak MiB"))
table = {}
for s in "ABC":
    files, size = sets[s]
    for tool in ("quillfern", "cp", "rclone"):
        m = med("%s.%s" % (s, tool))
        if not m:
            continue
        sec, peak = m
        sec = max(sec, 0.005)
        table[(s, tool)] = (sec, peak)
        print("%-4s %-10s %10.2f %12.0f %12.1f %12.1f" % (s, tool, sec, files / sec,
              size / sec / (1 << 20), peak / 1024))
print()
def ratio(a, b):
    return a / b if b else float("inf")
qb, cb = table[("B", "quillfern")][0], table[("B", "cp")][0]
print("B throughput vs cp -a: %.2f (goal >= 0.70)" % ratio(cb, qb))
qa, ra = table[("A", "quillfern")][0], table[("A", "rclone")][0]
print("A files/s vs rclone --transfers %d: %.2f (goal >= 1.00)" % (workers, ratio(ra, qa)))
qc, rc = table[("C", "quillfern")][0], table[("C", "rclone")][0]
print("C time vs rclone's second run: %.2f s vs %.2f s (goal: faster)" % (qc, rc))
peak = max(table[(s, "quillfern")][1] for s in "ABC") / 1024
print("Quillfern peak memory: %.1f MiB (goal < %d MiB)" % (peak, 16 * workers + 100))
PY
