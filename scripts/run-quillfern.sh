#!/usr/bin/env bash
# Builds Quillfern, starts the fake account server on 127.0.0.1 with a demo
# account (two local-folder profiles, one of which runs at sign-in) and its
# push channel, and starts the program, which signs in through the account
# site's sign-in page in the browser layer (QF_BROWSER=headless, the default,
# or webengine) and opens its push connection. Without a display it runs
# under Xvfb.
#
#   bash scripts/run-quillfern.sh
#
# Everything the program keeps (settings, sign-in, history, log, the demo
# folders) lives in $QF_STATE_DIR (default: a new folder under /tmp).
# Quit with the tray menu's "&Quit", or with Ctrl+C here.
set -euo pipefail
source "$(dirname "$0")/demo-env.sh"

if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  echo "no display: running under Xvfb on $DISPLAY"
fi
echo "state folder: $state"
"$build/bin/quillfern"
