#!/usr/bin/env bash
# Builds the engine and every plug-in and runs one one-way sync of a folder
# into another, through the program's own loader, runner and engine.
#
#   bash scripts/run.sh [SOURCE_DIR TARGET_DIR [WORKERS]]
#   bash scripts/run.sh SOURCE_DIR --to ftp --to-side SIDE.json [--workers N]
#   bash scripts/run.sh --from sftp --from-side SIDE.json TARGET_DIR [--workers N]
#   bash scripts/run.sh --help        (lists the plug-ins)
#
# A side given as a plug-in (one of its ids, such as dav, or its library name,
# such as webdav) and a side document (see bench/side_document.h) syncs with
# any storage; its credentials come from the document only. Relative folders
# are taken from the folder the command is started in.
#
# Without arguments it makes a small sample tree and syncs it into a fresh
# target. The history of runs is kept in $QF_STATE_DIR (default
# ~/.local/share/quillfern-run), so a second run copies only what changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QF_RUN_BUILD_DIR:-$here/build-run}"
state="${QF_STATE_DIR:-$HOME/.local/share/quillfern-run}"

bash "$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF >/dev/null
cmake --build "$build" --target qfbench -j "$(nproc)"  # with every plug-in

if printf '%s\n' "$@" | grep -qxE -- '-h|--help'; then
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" exec "$build/bin/qfbench" --help
fi

# Sides given by plug-in and side document: every argument goes to qfbench.
if printf '%s\n' "$@" | grep -qE '^--(from|to)$'; then
  args=() dirs=() workers=4
  while [ $# -gt 0 ]; do
    case "$1" in
      --from|--to|--from-side|--to-side) args+=("$1" "$2"); shift 2 ;;
      --workers) workers="$2"; shift 2 ;;
      *) dirs+=("$(realpath "$1")"); shift ;;
    esac
  done
  printf '%s\n' "${args[@]}" | grep -qx -- --from || args+=(--src "${dirs[0]}")
  printf '%s\n' "${args[@]}" | grep -qx -- --to || args+=(--dst "${dirs[-1]}")
  mkdir -p "$state"
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    exec "$build/bin/qfbench" "${args[@]}" --workers "$workers" --state "$state"
fi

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
