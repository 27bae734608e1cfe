#!/usr/bin/env bash
# Takes the README's screenshots: the program against the demo account under
# Xvfb, with a notification area (trayer) for its tray icon. Writes
# docs/screenshots/main-window.png, tray-menu.png, history.png, report.png
# (the report of a run whose filter left files out) and add-sync.png (the
# Add Sync dialog with its storage list open).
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

# "Sync Now" on "Photos", whose filter leaves out the temporary files: the run
# ends with its report.
xdotool mousemove --window "$window" 48 97 click 1  # the "Profiles" tab
xdotool mousemove --window "$window" 140 190 click 1  # the "Photos" row (second, after "Documents")
xdotool mousemove --window "$window" 222 40 click 1  # "Sync Now"
report="$(timeout 120 xdotool search --sync --onlyvisible --name '^Sync Report$' | head -1)"
sleep 1
"$grab" "$out/report.png" "$report"
xdotool mousemove --window "$report" 521 374 click 1  # its "OK"
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name '^Sync Report$' >/dev/null || break
  sleep 0.2
done

# The Add Sync dialog with the storage list open.
xdotool mousemove --window "$window" 50 40 click 1  # "Add Sync"
add="$(timeout 120 xdotool search --sync --onlyvisible --name '^Add Sync$' | head -1)"
sleep 1
xdotool mousemove --window "$add" 193 81 click 1  # the "From" list opens
sleep 1
# The list is a window of its own: take the screen where the dialog is.
eval "$(xdotool getwindowgeometry --shell "$add")"
"$grab" "$out/add-sync.png" 0 "$X" "$Y" "$WIDTH" "$HEIGHT"
echo "screenshots in $out"
