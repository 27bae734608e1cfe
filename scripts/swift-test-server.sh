#!/usr/bin/env bash
# A Swift object store for tests, all of it inside one folder:
#   swift-test-server.sh start DIR   makes DIR (rings, configuration, devices,
#                                    logs), starts proxy, account, container and
#                                    object servers on free 127.0.0.1 ports,
#                                    creates the container "default" and prints
#                                    the storage URL (also kept in DIR/storage_url)
#   swift-test-server.sh stop DIR    stops the servers that start left in DIR/pids
# One replica, no authentication (any token is accepted), account created on
# first use, listings of at most 5 names per page (QF_SWIFT_LISTING_LIMIT sets
# another page size, e.g. Swift's usual 10000 for the benchmark). DIR must be on a file
# system with user extended attributes (not tmpfs). Needs Debian's swift
# packages (scripts/install-deps.sh); runs the servers as the calling user.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
python=/usr/bin/python3
launcher="$here/swift_test_launcher.py"
listing_limit=${QF_SWIFT_LISTING_LIMIT:-5}
account="AUTH_quillfern"

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command="$1"
# Absolute: the servers do not run in the caller's folder.
dir="$(realpath -m "$2")"

stop_servers() {
  local pids_file="$dir/pids"
  [ -f "$pids_file" ] || return 0
  local pid
  while read -r pid; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done < "$pids_file"
  for _ in $(seq 50); do
    local alive=0
    while read -r pid; do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && alive=1
    done < "$pids_file"
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  while read -r pid; do
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  done < "$pids_file"
  rm -f "$pids_file"
}

free_ports() {
  "$python" - <<'PY'
import socket
sockets = []
for _ in range(4):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
print(" ".join(str(s.getsockname()[1]) for s in sockets))
PY
}

write_configuration() {
  local proxy_port=$1 account_port=$2 container_port=$3 object_port=$4
  local user
  user="$(id -un)"
  cat > "$dir/swift.conf" <<CONF
[swift-hash]
swift_hash_path_suffix = quillfern-test-suffix
swift_hash_path_prefix = quillfern-test-prefix

[storage-policy:0]
name = Policy-0
default = yes

[swift-constraints]
container_listing_limit = $listing_limit
CONF
  local server port
  for server in account container object; do
    case $server in
      account) port=$account_port ;;
      container) port=$container_port ;;
      object) port=$object_port ;;
    esac
    cat > "$dir/$server-server.conf" <<CONF
[DEFAULT]
bind_ip = 127.0.0.1
bind_port = $port
workers = 0
user = $user
swift_dir = $dir
devices = $dir/devices
mount_check = false
log_name = $server-server

[pipeline:main]
pipeline = $server-server

[app:$server-server]
use = egg:swift#$server
CONF
  done
  cat > "$dir/proxy-server.conf" <<CONF
[DEFAULT]
bind_ip = 127.0.0.1
bind_port = $proxy_port
workers = 0
user = $user
swift_dir = $dir
log_name = proxy-server

[pipeline:main]
pipeline = catch_errors proxy-logging proxy-server

[app:proxy-server]
use = egg:swift#proxy
account_autocreate = true

[filter:catch_errors]
use = egg:swift#catch_errors

[filter:proxy-logging]
use = egg:swift#proxy_logging
CONF
  # The three rings side by side: each builder call starts Python afresh.
  local ring pids=()
  for ring in account:$account_port container:$container_port object:$object_port; do
    make_ring "${ring%%:*}" "${ring##*:}" &
    pids+=($!)
  done
  local pid failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

# One ring of one device with one replica.
make_ring() {
  local name=$1 port=$2
  rm -f "$dir/$name.builder" "$dir/$name.ring.gz"
  swift-ring-builder "$dir/$name.builder" create 4 1 0 > /dev/null
  swift-ring-builder "$dir/$name.builder" add "r1z1-127.0.0.1:$port/d1" 100 > /dev/null
  swift-ring-builder "$dir/$name.builder" rebalance > /dev/null || true
  [ -f "$dir/$name.ring.gz" ] || { echo "no $name ring was made" >&2; return 1; }
}

launch() {
  local server
  : > "$dir/pids"
  for server in account-server container-server object-server proxy-server; do
    "$python" "$launcher" "$dir" "$server" "$dir/$server.conf" \
      < /dev/null > "$dir/logs/$server.log" 2>&1 &
    echo $! >> "$dir/pids"
  done
}

# The store answers and holds the container "default" within 30 s
# (QF_SWIFT_START_SECONDS sets another limit, for slow machines).
wait_ready() {
  local url=$1 deadline=$((SECONDS + ${QF_SWIFT_START_SECONDS:-30})) code
  while [ $SECONDS -lt $deadline ]; do
    code=$(curl -s -o /dev/null -w '%{http_code}' -X PUT "$url/default" || true)
    case $code in
      201|202) return 0 ;;
    esac
    # A server that has already ended will not come back.
    local pid
    while read -r pid; do
      kill -0 "$pid" 2>/dev/null || return 1
    done < "$dir/pids"
    sleep 0.2
  done
  return 1
}

start() {
  [ -x "$python" ] && "$python" -c 'import swift' 2>/dev/null || {
    echo "Swift is not installed (run scripts/install-deps.sh)" >&2
    exit 1
  }
  stop_servers
  # Every start is a fresh, empty store.
  rm -rf "$dir/devices" "$dir/logs"
  mkdir -p "$dir/devices/d1" "$dir/logs"
  local attempt ports url
  for attempt in 1 2 3; do
    read -r -a ports <<< "$(free_ports)"
    write_configuration "${ports[@]}"
    launch
    url="http://127.0.0.1:${ports[0]}/v1/$account"
    if wait_ready "$url"; then
      echo "$url" > "$dir/storage_url"
      echo "$url"
      return 0
    fi
    stop_servers
    echo "Swift did not start (attempt $attempt); its logs:" >&2
    tail -n 30 "$dir"/logs/*.log >&2 || true
  done
  exit 1
}

case "$command" in
  start) start ;;
  stop) stop_servers; rm -f "$dir/storage_url" ;;
  *) usage ;;
esac
