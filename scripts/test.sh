#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test.
#
# Stress mode: QF_TEST_REPEAT=N builds a Release build (no sanitizers, as the
# program ships) in QF_REPEAT_BUILD_DIR (default build-rel) and runs each test
# program N times, stopping a program at its first failure, with low
# parallelism (QF_TEST_REPEAT_JOBS, default 2) so that rare faults (a crash at
# exit, a race) show instead of time-outs. QF_TEST_REPEAT_FILTER, a ctest -R
# pattern, limits the programs (for example '^(box|lantry)_test$').
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_BUILD_DIR:-$here/build-test}"

bash "$here/scripts/install-deps.sh"

if [[ -n "${QF_TEST_REPEAT:-}" ]]; then
  repeat="$QF_TEST_REPEAT"
  if ! [[ "$repeat" =~ ^[1-9][0-9]*$ ]]; then
    echo "QF_TEST_REPEAT must be a positive count, not '$repeat'" >&2
    exit 2
  fi
  rel="${QF_REPEAT_BUILD_DIR:-$here/build-rel}"
  cmake -S "$here" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF
  cmake --build "$rel" -j "$(nproc)"
  filter=()
  [[ -n "${QF_TEST_REPEAT_FILTER:-}" ]] && filter=(-R "$QF_TEST_REPEAT_FILTER")
  ctest --test-dir "$rel" --output-on-failure --repeat "until-fail:$repeat" \
    -j "${QF_TEST_REPEAT_JOBS:-2}" "${filter[@]}"
  exit $?
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
