#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_BUILD_DIR:-$here/build-test}"

bash "$here/scripts/install-deps.sh" test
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
