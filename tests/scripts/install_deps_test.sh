#!/usr/bin/env bash
# The install script's lists: building and running install no server, the
# test list holds everything, and each command asks for its own purpose.
set -euo pipefail
root="$1"
deps="$root/scripts/install-deps.sh"
servers='^(proftpd|openssh-server|apache2|swift|python3-swift)|ftpd|sshd|httpd'
fail=0
no() { echo "FAIL: $*" >&2; fail=1; }

run="$(bash "$deps" --print run)"
screens="$(bash "$deps" --print screenshots)"
all="$(bash "$deps" --print test)"
grep -E "$servers" <<<"$run" && no "the run list holds a server package"
grep -E "$servers" <<<"$screens" && no "the screenshot list holds a server package"
for p in proftpd-core openssh-server apache2 swift-proxy; do
  grep -qx "$p" <<<"$all" || no "the test list lacks $p"
done
for p in $run $screens; do grep -qx "$p" <<<"$all" || no "the test list lacks $p"; done
# Installing the package of vsftpd, GNU inetutils ftpd or linux-ftpd would
# remove proftpd-core: their programs are unpacked instead.
for p in vsftpd inetutils-ftpd ftpd-ssl; do
  grep -qx "$p" <<<"$all" && no "the test list holds $p, whose package removes proftpd-core"
  grep -q "$p:" "$deps" || no "$p is not unpacked for the tests"
done
dups="$(sort <<<"$all" | uniq -d)"
[ -z "$dups" ] || no "packages listed twice: $dups"
bash "$deps" --print nonsense >/dev/null 2>&1 && no "an unknown purpose is accepted"

grep -qx 'bash "$here/scripts/install-deps.sh" run' "$root/scripts/run.sh" || no "run.sh does not ask for run"
grep -qx 'bash "$here/scripts/install-deps.sh" run' "$root/scripts/demo-env.sh" || no "demo-env.sh does not ask for run"
grep -qx 'bash "$here/scripts/install-deps.sh" test' "$root/scripts/test.sh" || no "test.sh does not ask for test"

# What apt would install for the run list on a machine with nothing installed
# (a simulation against an empty package status): no server comes in as a
# dependency either. Skipped where apt has no package lists.
empty="$(mktemp)"
trap 'rm -f "$empty"' EXIT
if closure="$(apt-get -s -o Dir::State::status="$empty" install --no-install-recommends $run 2>/dev/null)"; then
  pulled="$(awk '/^Inst /{print $2}' <<<"$closure")"
  [ -n "$pulled" ] || no "the simulation installs nothing"
  grep -E "$servers" <<<"$pulled" && no "building and running pull in a server package"
else
  echo "apt cannot simulate here: the dependency check is skipped"
fi
exit "$fail"
