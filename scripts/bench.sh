#!/bin/bash
# Sync benchmark: Quillfern's engine (bench driver qfbench, through the real
# loader, runner, engine and local-folder plug-in) against `cp -a` and
# `rclone copy --transfers N`, each run RUNS times, medians side by side.
#
#   A: 10,000 files of 4 KiB in 100 folders
#   B: 8 files of 128 MiB (also against `cp -a` followed by an fsync of every
#      file it wrote: the durable copy Quillfern makes before it records one)
#   C: A again with nothing changed (second run over the same target)
#   L: 100,000 files of 1 KiB in 1,000 folders, and L again with nothing
#      changed (row "L2")
#   XL: 300,000 files of 1 KiB in 3,000 folders, Quillfern only, copy and
#      again with nothing changed (row "XL2"): time per file and peak memory
#      against L's, so that growth faster than the tree shows
# The data sets are made once and kept in the bench folder. The table ends
# with each goal and the ratio this run reached.
#
# Usage: scripts/bench.sh            (env: QF_BENCH_DIR, QF_BENCH_BUILD,
#                                     QF_BENCH_WORKERS=4, QF_BENCH_RUNS=3,
#                                     QF_BENCH_SETS="A B L XL",
#                                     QF_BENCH_NETWORK=1 for the network round,
#                                     QF_BENCH_LOCAL=0 to leave out the local sets)
#        scripts/bench.sh --repeat N  stress mode: N fresh runs of set A only,
#                                     counting abnormal exits (a signal, such
#                                     as the abort of a crash) and runs that
#                                     failed or did not copy every file
# Every tool starts from the same memory: the folders a command names are
# read whole just before it is timed (a virtual machine may page out what was
# not used for a while), and as much memory as they fill is written and freed
# again (a virtual machine may hand free memory back to its host, whose first
# touch then costs the guest a fault per page). Without this the tool that
# runs first on a set pays the disk reads and the faults for the ones after it.
# qfbench logs warnings and errors only here, so the figures time the copy.
#
# The network round (opt-in, as root): A, B and O from the local folder into
# proftpd over FTP and explicit FTPS, into sshd over SFTP and into Apache's
# WebDAV over Digest on 127.0.0.1 (servers from the test kit, started by
# qfbenchservers), Quillfern through the ftp, sftp and webdav plug-ins against
# `rclone copy --transfers N` into the same server, in the same round (rclone's
# webdav backend signs in with Basic, so it writes through the Basic host of
# the same DAV folder). Both copies are compared with the source. Each tool
# then copies A again into its own copy, nothing changed (row "A2"), Quillfern
# with the history of its first run. Set O is one file of 100 MiB. Then the
# other way ("down"): each tool copies the set from Quillfern's copy on the
# server into an empty local folder (A twice, the second run changing
# nothing), compared with the source again. For FTP, FTPS and SFTP the
# sign-ins the server logged during each run are counted.
# "swift": a real one-replica Swift store (scripts/swift-test-server.sh), the
# vessora plug-in signed in at the test kit's fake account service (which
# hands it the store) against rclone's swift backend given the storage URL
# and a token; both copies are read back with rclone and compared.
# QF_BENCH_PROTOS chooses the protocols (default "ftp ftps sftp dav swift").
set -euo pipefail

REPEAT=0
if [ "${1:-}" = "--repeat" ]; then
  REPEAT=${2:?"usage: scripts/bench.sh [--repeat N]"}
  [[ "$REPEAT" =~ ^[1-9][0-9]*$ ]] || { echo "bench: --repeat needs a count" >&2; exit 2; }
fi

REPO=$(cd "$(dirname "$0")/.." && pwd)
WORK=${QF_BENCH_DIR:-/tmp/quillfern-bench}
BUILD=${QF_BENCH_BUILD:-$WORK/build}
WORKERS=${QF_BENCH_WORKERS:-4}
RUNS=${QF_BENCH_RUNS:-3}
TIME=/usr/bin/time

for tool in cmake rclone "$TIME" python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

echo "== building qfbench (Release, no sanitizers) in $BUILD"
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_SANITIZE=OFF >/dev/null
NETWORK=${QF_BENCH_NETWORK:-0}
targets=(qfbench pebblefold)
[ "$NETWORK" = 1 ] && targets+=(ftp sftp webdav vessora qfbenchservers)
PROTOS=${QF_BENCH_PROTOS:-ftp ftps sftp dav swift}
cmake --build "$BUILD" --target "${targets[@]}" -j4 >/dev/null
QFBENCH="$BUILD/bin/qfbench"

mkdir -p "$WORK"
echo "== data sets in $WORK"
python3 - "$WORK" "${QF_BENCH_SETS:-A B L XL}" <<'PY'
import os, sys
work = sys.argv[1]
def make(name, folders, files, size):
    root = os.path.join(work, name)
    marker = root + ".done"
    if os.path.exists(marker):
        return
    for f in range(folders):
        d = os.path.join(root, "d%03d" % f)
        os.makedirs(d, exist_ok=True)
        for i in range(files):
            with open(os.path.join(d, "f%04d.bin" % i), "wb") as out:
                left = size
                while left:
                    n = min(left, 1 << 20)
                    out.write(os.urandom(n))
                    left -= n
    open(marker, "w").close()
make("A", 100, 100, 4096)
make("B", 1, 8, 128 << 20)
make("O", 1, 1, 100 << 20)
make("L", 1000, 100, 1024)
if "XL" in sys.argv[2].split():
    make("XL", 3000, 100, 1024)
PY

# warm ARG... : reads every file of each ARG that is a folder (the others are
# left alone), so its pages are in the cache, then writes and removes a file
# of their size, so that much free memory is at hand.
warm() {
  local arg kib=0
  for arg in "$@"; do
    [ -d "$arg" ] || continue
    find "$arg" -type f -exec cat -- {} + >/dev/null
    kib=$((kib + $(du -sk -- "$arg" | cut -f1)))
  done
  if [ "$kib" -gt 0 ]; then
    head -c "$((kib * 1024))" /dev/zero > "$WORK/free-memory"
    rm -f "$WORK/free-memory"
  fi
  return 0
}

# measure NAME CMD... : appends "seconds peak_kib cpu_seconds" of one run to
# $WORK/results/NAME; the folders the command names are warmed first.
measure() {
  local name=$1; shift
  warm "$@"
  sync
  "$TIME" -f "%e %M %U %S" -o "$WORK/time.out" "$@" >/dev/null 2>"$WORK/last.err" || {
    echo "bench: $name failed:" >&2; cat "$WORK/last.err" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$WORK/time.out" >> "$WORK/results/$name"
}

if [ "$REPEAT" -gt 0 ]; then
  echo "== stress: $REPEAT fresh runs of set A with $WORKERS workers"
  abnormal=0; failed=0; incomplete=0
  for run in $(seq 1 "$REPEAT"); do
    rm -rf "$WORK/stress-dst" "$WORK/stress-state" && mkdir -p "$WORK/stress-dst"
    set +e
    out=$("$QFBENCH" --src "$WORK/A" --dst "$WORK/stress-dst" --workers "$WORKERS" \
            --state "$WORK/stress-state" --log-level 3 2>"$WORK/stress.err")
    rc=$?
    set -e
    if [ "$rc" -gt 128 ]; then
      abnormal=$((abnormal + 1))
      echo "run $run: abnormal exit $rc (signal $((rc - 128)))"
      tail -5 "$WORK/stress.err"
    elif [ "$rc" -ne 0 ]; then
      failed=$((failed + 1))
      echo "run $run: exit $rc: $(echo "$out" | head -1)"
    elif ! echo "$out" | grep -q "^copied=10000 "; then
      incomplete=$((incomplete + 1))
      echo "run $run: not every file copied: $(echo "$out" | head -1)"
    fi
    if [ $((run % 20)) -eq 0 ]; then echo "  $run runs: $abnormal abnormal, $failed failed, $incomplete incomplete"; fi
  done
  rm -rf "$WORK/stress-dst" "$WORK/stress-state"
  echo "stress: $REPEAT runs of set A, $abnormal abnormal exits, $failed failed runs, $incomplete incomplete copies"
  [ $((abnormal + failed + incomplete)) -eq 0 ]
  exit
fi

rm -rf "$WORK/results" && mkdir -p "$WORK/results"
SETS=${QF_BENCH_SETS:-A B L XL}
DST="$WORK/dst"
# The durable copy: cp -a, then an fsync of every file and folder it wrote, as
# Quillfern makes each file durable before it records it.
durable_cp() { cp -a "$1" "$2" && find "$2" -exec sync -- {} +; }
export -f durable_cp
qf() { measure "$1.quillfern" "$QFBENCH" --src "$2" --dst "$DST" --workers "$WORKERS" --state "$WORK/state" --log-level 3; }
rc() { measure "$1.rclone" rclone copy --config /dev/null --transfers "$WORKERS" "$2" "$DST"; }
LOCAL=${QF_BENCH_LOCAL:-1}
for run in $(seq 1 "$RUNS"); do
  [ "$LOCAL" = 1 ] || break
  echo "== run $run of $RUNS (load $(cut -d' ' -f1-3 /proc/loadavg))"
  for set in $SETS; do
    src="$WORK/$set"
    # Quillfern: fresh target and history; a second run over the same ones is
    # the no-change run (C for A, L2 for L).
    rm -rf "$DST" "$WORK/state" && mkdir -p "$DST"
    qf "$set" "$src"
    case $set in A) qf C "$src" ;; L) qf L2 "$src" ;; XL) qf XL2 "$src" ;; esac
    diff -rq "$src" "$DST" >/dev/null || { echo "bench: quillfern copy of $set differs" >&2; exit 1; }
    if [ "$set" = XL ]; then
      # Quillfern's growth against L only: no other tool.
      rm -rf "$DST" "$WORK/state"
      continue
    fi
    if [ "$set" != L ]; then
      rm -rf "$DST"
      measure "$set.cp" cp -a "$src" "$DST"
    fi
    if [ "$set" = B ]; then
      rm -rf "$DST"
      measure "B.cpsync" bash -c 'durable_cp "$1" "$2"' _ "$src" "$DST"
    fi
    rm -rf "$DST" && mkdir -p "$DST"
    rc "$set" "$src"
    case $set in A) rc C "$src" ;; L) rc L2 "$src" ;; esac
    rm -rf "$DST" "$WORK/state"
  done
done
echo "== load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# side NAME URL CONF TARGET: the side document of one server (sign-in fields as
# the set-up dialogs store them; credentials from servers.env, never the
# command line).
side() {
  python3 - "$@" <<'PY'
import json, os, sys
path, url, conf, target = sys.argv[1:5]
def field(key, value):
    return {key: {"value": value}}
if url.startswith("sftp://"):
    data = [field("url", url), field("user", os.environ["ACCOUNT"]),
            field("password", os.environ["PASSWORD"]), field("mount_point", "System root")]
else:
    data = [field("url", url), field("active", False), field("anonymous", False),
            field("user", os.environ["ACCOUNT"]), field("password", os.environ["PASSWORD"])]
doc = {"target": target, "auth": [{"name": "Connect Information", "data": data}],
       "conf": json.loads(conf)}
with open(path, "w") as out:
    json.dump(doc, out)
PY
}

if [ "$NETWORK" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "bench: the network round starts proftpd and sshd as root only" >&2; exit 1; }
  echo "== network round: proftpd, sshd and Apache on 127.0.0.1"
  rm -rf "$WORK/servers" && mkdir -p "$WORK/servers"
  mkfifo "$WORK/servers/hold"
  # The Swift store on an ext4-like folder (it keeps extended attributes).
  SWIFT_URL=
  if [[ " $PROTOS " == *" swift "* ]]; then
    echo "== network round: Swift on 127.0.0.1"
    rm -rf "$WORK/swift"
    SWIFT_URL=$(QF_SWIFT_LISTING_LIMIT=10000 bash "$REPO/scripts/swift-test-server.sh" start "$WORK/swift")
  fi
  "$BUILD/bin/qfbenchservers" "$WORK/servers" $SWIFT_URL < "$WORK/servers/hold" &
  servers_pid=$!
  # The servers run while this descriptor is open.
  exec 9>"$WORK/servers/hold"
  trap 'exec 9>&-; wait "$servers_pid" 2>/dev/null || true
        [ -z "$SWIFT_URL" ] || bash "$REPO/scripts/swift-test-server.sh" stop "$WORK/swift"' EXIT
  for _ in $(seq 1 600); do
    [ -e "$WORK/servers/servers.env" ] && break
    kill -0 "$servers_pid" 2>/dev/null || { echo "bench: the servers did not start" >&2; exit 1; }
    sleep 0.1
  done
  # shellcheck disable=SC1091
  . "$WORK/servers/servers.env"
  export ACCOUNT PASSWORD
  OBSCURED=$(rclone obscure "$PASSWORD")
  DAV_OBSCURED=$(rclone obscure "$DAV_PASSWORD")
  # signins PROTO: the sign-ins the server has logged so far ("-" over HTTP,
  # where every request carries its credentials).
  signins() {
    case "$1" in
      ftp|ftps) grep -c "PASS 230" "$FTP_LOG" || true ;;
      sftp) grep -c "Accepted " "$SSH_LOG" || true ;;
      *) echo - ;;
    esac
  }
  # counted PROTO NAME CMD...: measure NAME, and keep the sign-ins of the run
  # in $WORK/results/NAME.signins.
  counted() {
    local proto=$1 name=$2 before after; shift 2
    before=$(signins "$proto")
    measure "$name" "$@"
    after=$(signins "$proto")
    if [ "$before" = - ]; then echo - >> "$WORK/results/$name.signins"
    else echo $((after - before)) >> "$WORK/results/$name.signins"; fi
  }
  # rows SET: the rows a set is timed in (A also again, nothing changed: "A2").
  rows() { if [ "$1" = A ]; then echo "A A2"; else echo "$1"; fi; }
  # Each set goes up into the server (set, then A again: "A2"), and then comes
  # down from the copy Quillfern made there into an empty local folder (rows
  # "down"), each tool twice for A (the second run changes nothing).
  for run in $(seq 1 "$RUNS"); do
    echo "== network run $run of $RUNS"
    for proto in $PROTOS; do
      account=$ACCOUNT password=$PASSWORD owner=$ACCOUNT
      case "$proto" in
        swift)
          # Folders as the program makes them: objects of type application/directory.
          remote=":swift,env_auth=false,storage_url='$SWIFT_URL',auth_token=bench-store-token:default"
          for set in A B O; do
            src="$WORK/$set"
            curl -fsS -X PUT -H 'Content-Type: application/directory' -H 'Content-Length: 0' \
              --data-binary '' "$SWIFT_URL/default/qf-$set-$run" >/dev/null
            printf '{"target": "default/qf-%s-%s/"}\n' "$set" "$run" > "$WORK/servers/swift.json"
            rm -rf "$WORK/state"
            qf_swift() {
              counted swift "$1" env QF_CLOUD_ENDPOINTS="{\"vessora.account\": \"$VESSORA_ACCOUNT_URL\"}" \
                QF_BENCH_ACCESS_TOKEN="$VESSORA_ACCESS_TOKEN" "$QFBENCH" "${@:2}" \
                --workers "$WORKERS" --state "$WORK/state"
            }
            rc_swift() {
              counted swift "$1" rclone copy --config /dev/null --transfers "$WORKERS" "$2" "$3"
            }
            qf_swift "net.swift.$set.quillfern" --src "$src" --to vessora --to-side "$WORK/servers/swift.json"
            [ "$set" != A ] || qf_swift "net.swift.A2.quillfern" --src "$src" --to vessora --to-side "$WORK/servers/swift.json"
            rc_swift "net.swift.$set.rclone" "$src" "$remote/rc-$set-$run"
            [ "$set" != A ] || rc_swift "net.swift.A2.rclone" "$src" "$remote/rc-$set-$run"
            for copy in qf rc; do
              rm -rf "$WORK/back"
              rclone copy --config /dev/null --transfers "$WORKERS" "$remote/$copy-$set-$run" "$WORK/back"
              diff -rq "$src" "$WORK/back" >/dev/null || { echo "bench: $copy copy of $set into Swift differs" >&2; exit 1; }
            done
            rm -rf "$WORK/back"
            # Down from Quillfern's copy.
            rm -rf "$WORK/state" "$WORK/down" && mkdir -p "$WORK/down"
            qf_swift "down.swift.$set.quillfern" --from vessora --from-side "$WORK/servers/swift.json" --dst "$WORK/down"
            [ "$set" != A ] || qf_swift "down.swift.A2.quillfern" --from vessora --from-side "$WORK/servers/swift.json" --dst "$WORK/down"
            diff -rq "$src" "$WORK/down" >/dev/null || { echo "bench: quillfern copy of $set from Swift differs" >&2; exit 1; }
            rm -rf "$WORK/down" && mkdir -p "$WORK/down"
            rc_swift "down.swift.$set.rclone" "$remote/qf-$set-$run" "$WORK/down"
            [ "$set" != A ] || rc_swift "down.swift.A2.rclone" "$remote/qf-$set-$run" "$WORK/down"
            diff -rq "$src" "$WORK/down" >/dev/null || { echo "bench: rclone copy of $set from Swift differs" >&2; exit 1; }
            rm -rf "$WORK/down" "$WORK/state"
            if [ "$set" != A ]; then
              rclone purge --config /dev/null "$remote/qf-$set-$run"
              rclone purge --config /dev/null "$remote/rc-$set-$run"
            fi
          done
          continue ;;
        ftp)  plugin=ftp;  home=$FTP_HOME; url="ftp://127.0.0.1:$FTP_PORT"; conf='{}'
              remote=":ftp,host=127.0.0.1,port=$FTP_PORT,user=$ACCOUNT,pass=$OBSCURED,concurrency=$WORKERS:" ;;
        ftps) plugin=ftp;  home=$FTP_HOME; url="ftps://127.0.0.1:$FTP_PORT"
              conf="{\"ca_file\": \"$FTP_CA\"}"
              remote=":ftp,host=127.0.0.1,port=$FTP_PORT,user=$ACCOUNT,pass=$OBSCURED,concurrency=$WORKERS,explicit_tls=true,no_check_certificate=true:" ;;
        sftp) plugin=sftp; home=$SSH_HOME; url="sftp://127.0.0.1:$SSH_PORT$SSH_HOME"
              conf="{\"known_hosts\": \"$WORK/servers/known_hosts\"}"
              remote=":sftp,host=127.0.0.1,port=$SSH_PORT,user=$ACCOUNT,pass=$OBSCURED,shell_type=none,disable_hashcheck=true:$SSH_HOME" ;;
        dav)  plugin=dav;  home=$DAV_FOLDER; url=$DAV_URL; conf='{}'
              account=$DAV_USER password=$DAV_PASSWORD owner=www-data
              remote=":webdav,url='$DAV_BASIC_URL',vendor=other,user=$DAV_USER,pass=$DAV_OBSCURED:" ;;
      esac
      for set in A B O; do
        src="$WORK/$set"
        target="/qf-$set-$run"
        install -d -o "$owner" -g "$owner" "$home$target"
        ACCOUNT=$account PASSWORD=$password side "$WORK/servers/$proto.json" "$url" "$conf" "$target"
        rm -rf "$WORK/state"
        for row in $(rows "$set"); do
          counted "$proto" "net.$proto.$row.quillfern" "$QFBENCH" --src "$src" --to "$plugin" \
            --to-side "$WORK/servers/$proto.json" --workers "$WORKERS" --state "$WORK/state"
        done
        diff -rq "$src" "$home$target" >/dev/null || { echo "bench: quillfern copy of $set over $proto differs" >&2; exit 1; }
        # rclone checks no FTPS certificate (its FTP backend takes no CA file).
        for row in $(rows "$set"); do
          counted "$proto" "net.$proto.$row.rclone" rclone copy --config /dev/null --transfers "$WORKERS" \
            "$src" "$remote/rc-$set-$run"
        done
        diff -rq "$src" "$home/rc-$set-$run" >/dev/null || { echo "bench: rclone copy of $set over $proto differs" >&2; exit 1; }
        rm -rf "$home/rc-$set-$run"
        # Down: Quillfern's copy on the server into an empty local folder.
        rm -rf "$WORK/state" "$WORK/down" && mkdir -p "$WORK/down"
        for row in $(rows "$set"); do
          counted "$proto" "down.$proto.$row.quillfern" "$QFBENCH" --from "$plugin" \
            --from-side "$WORK/servers/$proto.json" --dst "$WORK/down" --workers "$WORKERS" --state "$WORK/state"
        done
        diff -rq "$src" "$WORK/down" >/dev/null || { echo "bench: quillfern copy of $set from $proto differs" >&2; exit 1; }
        rm -rf "$WORK/down" && mkdir -p "$WORK/down"
        for row in $(rows "$set"); do
          counted "$proto" "down.$proto.$row.rclone" rclone copy --config /dev/null --transfers "$WORKERS" \
            "$remote$target" "$WORK/down"
        done
        diff -rq "$src" "$WORK/down" >/dev/null || { echo "bench: rclone copy of $set from $proto differs" >&2; exit 1; }
        rm -rf "$home$target" "$WORK/down" "$WORK/state"
      done
    done
  done
  exec 9>&-
  wait "$servers_pid" 2>/dev/null || true
  trap - EXIT
  if [ -n "$SWIFT_URL" ]; then
    bash "$REPO/scripts/swift-test-server.sh" stop "$WORK/swift"
    rm -rf "$WORK/swift"
  fi
fi

python3 - "$WORK/results" "$WORKERS" <<'PY'
import os, statistics, sys
results, workers = sys.argv[1], int(sys.argv[2])
sets = {"A": (10000, 10000 * 4096), "B": (8, 8 * (128 << 20)), "C": (10000, 10000 * 4096),
        "A2": (10000, 10000 * 4096), "O": (1, 100 << 20),
        "L": (100000, 100000 * 1024), "L2": (100000, 100000 * 1024),
        "XL": (300000, 300000 * 1024), "XL2": (300000, 300000 * 1024)}
tools = ("quillfern", "cp", "cpsync", "rclone")
labels = {"cpsync": "cp+fsync"}
def med(name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    rows = [l.split() for l in open(path) if l.strip()]
    return (statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows),
            statistics.median(float(r[2]) for r in rows))
print()
print("%-4s %-10s %10s %8s %10s %10s %9s" % ("set", "tool", "median s", "CPU s", "files/s",
                                              "MiB/s", "peak MiB"))
table = {}
for s in ("A", "B", "C", "L", "L2", "XL", "XL2"):
    files, size = sets[s]
    for tool in tools:
        m = med("%s.%s" % (s, tool))
        if not m:
            continue
        sec, peak, cpu = m
        sec = max(sec, 0.005)
        table[(s, tool)] = (sec, peak / 1024, cpu)
        print("%-4s %-10s %10.2f %8.2f %10.0f %10.1f %9.1f" % (s, labels.get(tool, tool), sec, cpu,
              files / sec, size / sec / (1 << 20), peak / 1024))
print()
print("Goals (ratios of this run's medians):")
missed = 0
def goal(text, have, limit, at_most=True):
    global missed
    ok = have <= limit if at_most else have >= limit
    missed += 0 if ok else 1
    print("  %-50s %8.2f  goal %s %6.2f  %s" % (text, have, "<=" if at_most else ">=", limit,
          "met" if ok else "MISSED"))
def get(s, tool, i=0):
    v = table.get((s, tool))
    return None if v is None else v[i]
def both(*keys):
    return all(get(*k) is not None for k in keys)
if both(("C", "quillfern"), ("C", "rclone")):
    goal("C (no change): time / rclone's", get("C", "quillfern") / get("C", "rclone"), 0.5)
if both(("L2", "quillfern"), ("L2", "rclone")):
    goal("L again (no change): time / rclone's", get("L2", "quillfern") / get("L2", "rclone"), 0.5)
if both(("L", "quillfern"), ("L", "rclone")):
    goal("L copy: time / rclone's", get("L", "quillfern") / get("L", "rclone"), 0.7)
if both(("A", "quillfern"), ("A", "rclone")):
    goal("A: files/s / rclone's", get("A", "rclone") / get("A", "quillfern"), 1.5, False)
if both(("B", "quillfern"), ("B", "cpsync")):
    goal("B: wall time / durable cp's", get("B", "quillfern") / get("B", "cpsync"), 1.0)
if both(("B", "quillfern"), ("B", "cp")):
    goal("B: CPU time / cp -a's", get("B", "quillfern", 2) / max(get("B", "cp", 2), 0.01), 3.0)
for s in ("A", "B", "C", "L", "L2", "XL", "XL2"):
    if get(s, "quillfern") is not None:
        goal("%s: peak MiB (100 + 0.5 KiB per file)" % s, get(s, "quillfern", 1),
             100 + sets[s][0] * 0.5 / 1024)
# Growth with the tree: XL has three times L's files.
for big, small in (("XL", "L"), ("XL2", "L2")):
    if both((big, "quillfern"), (small, "quillfern")):
        per_big = get(big, "quillfern") / sets[big][0] * 1e6
        per_small = get(small, "quillfern") / sets[small][0] * 1e6
        print("  %-50s %8.2f  (%.1f us per file against %.1f; peak %.1f MiB against %.1f)"
              % ("%s: time per file / %s's" % (big, small), per_big / per_small, per_big, per_small,
                 get(big, "quillfern", 1), get(small, "quillfern", 1)))
print("%d goal(s) missed" % missed)
if not any(med("net.%s.A.quillfern" % p) for p in ("ftp", "ftps", "sftp", "dav", "swift")):
    sys.exit(0)
def signins(name):
    path = os.path.join(results, name + ".signins")
    if not os.path.exists(path):
        return None
    counts = [l.strip() for l in open(path) if l.strip() and l.strip() != "-"]
    return statistics.median(int(c) for c in counts) if counts else None
print()
print("network round on 127.0.0.1, --transfers %d (up: into the server; down: from it into an"
      " empty local folder)" % workers)
print("%-5s %-4s %-4s %-10s %10s %10s %10s %9s %8s" % ("proto", "way", "set", "tool", "median s",
      "files/s", "MiB/s", "peak MiB", "sign-ins"))
protos = [p for p in ("ftp", "ftps", "sftp", "dav", "swift") if med("net.%s.A.quillfern" % p)]
ways = (("up", "net"), ("down", "down"))
for proto in protos:
    for way, prefix in ways:
        for s in ("A", "B", "O", "A2"):
            files, size = sets[s]
            for tool in ("quillfern", "rclone"):
                name = "%s.%s.%s.%s" % (prefix, proto, s, tool)
                m = med(name)
                if not m:
                    continue
                sec, peak, _ = m
                sec = max(sec, 0.005)
                count = signins(name)
                table[(way, proto, s, tool)] = (sec, count)
                print("%-5s %-4s %-4s %-10s %10.2f %10.0f %10.1f %9.1f %8s" % (
                    proto, way, s, tool, sec, files / sec, size / sec / (1 << 20), peak / 1024,
                    "-" if count is None else "%g" % count))
print()
print("Network goals (Quillfern's time / rclone's, at most 1.00; Quillfern's sign-ins per run,"
      " at most %d = workers + 4):" % (workers + 4))
net_missed = 0
texts = {"A": "small files", "B": "large files", "O": "one 100 MiB", "A2": "no change"}
for proto in protos:
    for way, _ in ways:
        for s in ("A", "B", "O", "A2"):
            qf, rc = table.get((way, proto, s, "quillfern")), table.get((way, proto, s, "rclone"))
            if not qf or not rc:
                continue
            have = qf[0] / rc[0]
            ok = have <= 1.0
            note = ""
            if qf[1] is not None:
                ok_signins = qf[1] <= workers + 4
                ok = ok and ok_signins
                note = "  sign-ins %g%s" % (qf[1], "" if ok_signins else " (too many)")
            net_missed += 0 if ok else 1
            print("  %-5s %-4s %-3s %-12s %8.2f  %s%s" % (proto, way, s, texts[s], have,
                  "met" if ok else "MISSED", note))
print("%d network goal(s) missed" % net_missed)
PY
