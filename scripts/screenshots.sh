#!/usr/bin/env bash
# Takes the README's screenshots: the program against the demo account under
# Xvfb, with a notification area (trayer) for its tray icon. Writes
# docs/screenshots/main-window.png, tray-menu.png and history.png.
#
#   bash scripts/screenshots.sh
set -euo pipefail
bash "$(dirname "$0")/install-deps.sh" screenshots
source "$(dirname "$0")/demo-env.sh"
out="$here/docs/screenshots"
mkdir -p "$out"
grab="$build/tests/kit/screen_grab"

start_xvfb
trayer --edge top --align right --widthtype pixel --width 120 --height 32 \
  --transparent false --tint 0xdddddd >/dev/null 2>&1 &
pids+=($!)
xdotool search --sync --class trayer >/dev/null
"$build/bin/quillfern" &
pids+=($!)
window="$(xdotool search --sync --name '^Quillfern [0-9]' | head -1)"
# The "Documents" profile runs at sign-in: wait for its copy.
for _ in $(seq 1 100); do
  [ -f "$state/folders/Backup/Documents/notes/week.txt" ] && break
  sleep 0.2
done
sleep 2

"$grab" "$out/main-window.png" "$window"
xdotool mousemove 1268 16 click 3  # the tray icon in the notification area
sleep 1
"$grab" "$out/tray-menu.png" 0 1000 0 280 130
xdotool key Escape
xdotool mousemove --window "$window" 137 97 click 1  # the "Sync History" tab
sleep 1
"$grab" "$out/history.png" "$window"
echo "screenshots in $out"
