# Sourced by run-quillfern.sh and screenshots.sh: builds what a run of the
# program needs, keeps the program's files in $state, starts the fake account
# server on a free port of 127.0.0.1 and prepares its demo account. Sets
# $build, $state and $pids (processes to end on exit).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QF_RUN_BUILD_DIR:-$here/build-run}"
state="${QF_STATE_DIR:-$(mktemp -d /tmp/quillfern-demo-XXXXXX)}"
token="demo-token"

bash "$here/scripts/install-deps.sh" run
# A build folder that exists keeps its own configuration.
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF >/dev/null
cmake --build "$build" --target quillfern pebblefold oauth2 browser push fake_account_server demo_account screen_grab -j 4

# The program's settings, history, log and runtime files stay in $state.
mkdir -p "$state"/{config,system,data,run}
chmod 700 "$state/run"
export XDG_CONFIG_HOME="$state/config" XDG_CONFIG_DIRS="$state/system"
export XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/run"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$build/tests/kit/fakeaccount/fake_account_server" "$port" "$token" >"$state/server.out" &
pids+=($!)
push_url=""
for _ in $(seq 1 100); do
  push_url="$(sed -n 's/^push channel on //p' "$state/server.out" 2>/dev/null)"
  [ -n "$push_url" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
if [ -z "$push_url" ]; then
  echo "the fake account server did not start" >&2
  exit 1
fi
"$build/tests/kit/fakeaccount/demo_account" "http://127.0.0.1:$port" "$token" "$state/folders" "$push_url"
# The program signs in through the account site's sign-in page, in the browser
# layer chosen here: "headless" (no window) or "webengine" (a Qt WebEngine
# window, drawn in software when there is no GPU).
export QF_BROWSER="${QF_BROWSER:-headless}"
# The account site's pages (the completion page after a storage sign-in).
export QF_ACCOUNT_SITE="http://127.0.0.1:$port"
# (Run as root, the program itself starts its web views without Chromium's
# sandbox, which cannot run as root.)
if [ "$QF_BROWSER" = webengine ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-dev-shm-usage}"
fi

# Starts Xvfb on a free display number and points DISPLAY at it.
start_xvfb() {
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  done
  echo "Xvfb did not start" >&2
  return 1
}
