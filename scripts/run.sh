#!/usr/bin/env bash
# Builds the engine and the local-folder plug-in and runs one one-way sync of
# a folder into another, through the program's own loader, runner and engine.
#
#   bash scripts/run.sh [SOURCE_DIR TARGET_DIR [WORKERS]]
#
# Without arguments it makes a small sample tree and syncs it into a fresh
# target. The history of runs is kept in $QF_STATE_DIR (default
# ~/.local/share/quillfern-run), so a second run copies only what changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_RUN_BUILD_DIR:-$here/build-run}"
state="${QF_STATE_DIR:-$HOME/.local/share/quillfern-run}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF >/dev/null
cmake --build "$build" --target qfbench pebblefold -j "$(nproc)"

if [ $# -ge 2 ]; then
  src="$1"
  dst="$2"
else
  sample="$(mktemp -d /tmp/quillfern-sample-XXXXXX)"
  src="$sample/source"
  dst="$sample/target"
  mkdir -p "$src/docs/notes" "$src/photos" "$dst"
  echo "hello from Quillfern" > "$src/readme.txt"
  printf 'line %s\n' $(seq 1 1000) > "$src/docs/notes/lines.txt"
  head -c 5242880 /dev/urandom > "$src/photos/big.bin"
  : > "$src/docs/empty.txt"
  echo "sample source: $src"
fi
workers="${3:-4}"
mkdir -p "$state" "$dst"
src="$(realpath "$src")"
dst="$(realpath "$dst")"

QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
  "$build/bin/qfbench" --src "$src" --dst "$dst" --workers "$workers" --state "$state"
if [ $# -lt 2 ]; then
  diff -r "$src" "$dst" && echo "target matches source: $dst"
fi
