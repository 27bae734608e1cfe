#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test.
#
# Stress mode: QF_TEST_REPEAT=N builds a Release build (no sanitizers, as the
# program ships) in QF_REPEAT_BUILD_DIR (default build-rel) and runs each test
# program N times, stopping a program at its first failure, with low
# parallelism (QF_TEST_REPEAT_JOBS, default 2) so that rare faults (a crash at
# exit, a race) show instead of time-outs. QF_TEST_REPEAT_FILTER, a ctest -R
# pattern, limits the programs (for example '^(box|lantry)_test$').
# QF_TEST_REPEAT_SANITIZE=1 repeats on the sanitizer build (QF_BUILD_DIR, the
# one the plain run uses) instead, so that a leak or a race the sanitizers
# see now and then shows. QF_TEST_REPEAT_BUSY=N keeps N CPUs busy with
# spinning processes while the programs run ('all' for every CPU), as on a
# machine busy with other builds: timings that hold only on an idle machine
# show too. For example:
#   QF_TEST_REPEAT=20 QF_TEST_REPEAT_SANITIZE=1 QF_TEST_REPEAT_BUSY=all \
#     QF_TEST_REPEAT_FILTER='^(box|pellmoor)_test$' bash scripts/test.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_BUILD_DIR:-$here/build-test}"

bash "$here/scripts/install-deps.sh" test

if [[ -n "${QF_TEST_REPEAT:-}" ]]; then
  repeat="$QF_TEST_REPEAT"
  if ! [[ "$repeat" =~ ^[1-9][0-9]*$ ]]; then
    echo "QF_TEST_REPEAT must be a positive count, not '$repeat'" >&2
    exit 2
  fi
  if [[ "${QF_TEST_REPEAT_SANITIZE:-0}" == 1 ]]; then
    rel="$build"
    cmake -S "$here" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_SANITIZE=ON
  else
    rel="${QF_REPEAT_BUILD_DIR:-$here/build-rel}"
    cmake -S "$here" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF
  fi
  cmake --build "$rel" -j "$(nproc)"
  busy="${QF_TEST_REPEAT_BUSY:-0}"
  [[ "$busy" == all ]] && busy="$(nproc)"
  if ! [[ "$busy" =~ ^[0-9]+$ ]]; then
    echo "QF_TEST_REPEAT_BUSY must be a count or 'all', not '$busy'" >&2
    exit 2
  fi
  spinners=()
  stop_spinners() {
    if ((${#spinners[@]})); then
      kill "${spinners[@]}" 2>/dev/null || true
      wait "${spinners[@]}" 2>/dev/null || true
    fi
    spinners=()
  }
  trap stop_spinners EXIT
  for ((i = 0; i < busy; i++)); do
    bash -c 'while :; do :; done' &
    spinners+=($!)
  done
  filter=()
  [[ -n "${QF_TEST_REPEAT_FILTER:-}" ]] && filter=(-R "$QF_TEST_REPEAT_FILTER")
  status=0
  ctest --test-dir "$rel" --output-on-failure --repeat "until-fail:$repeat" \
    -j "${QF_TEST_REPEAT_JOBS:-2}" "${filter[@]}" || status=$?
  stop_spinners
  exit "$status"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

# At the end, whatever the tests' result: no server a test started may be
# left. The tests list each server's process group ("<pgid> <program>") in
# this file; its test program's guard ends it within a few seconds of the
# program's end.
servers="$build/test-servers.list"
rm -f "$servers"
check_test_servers() {
  local status=$? left="" round pgid program
  if [ -f "$servers" ]; then
    for round in $(seq 50); do
      left=""
      while read -r pgid program; do
        pgrep -g "$pgid" -x "$(basename "$program" | cut -c1-15)" >/dev/null 2>&1 &&
          left+="$(pgrep -a -g "$pgid")"$'\n'
      done < "$servers"
      [ -z "$left" ] && break
      sleep 0.2
    done
  fi
  if [ -n "$left" ]; then
    printf 'test servers still running after the tests:\n%s' "$left" >&2
    exit 1
  fi
  exit "$status"
}
trap check_test_servers EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
