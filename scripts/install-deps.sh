#!/usr/bin/env bash
# Installs the Debian packages one purpose needs. Safe to run again.
#
#   bash scripts/install-deps.sh [run|screenshots|test]   (default: test)
#   bash scripts/install-deps.sh --print [run|screenshots|test]
#
# run: building the program and running it (scripts/run.sh,
# scripts/run-quillfern.sh); screenshots: that and a notification area to
# drive (scripts/screenshots.sh); test: everything, with the servers the tests
# start themselves and the tools of the benchmark and the fuzz targets
# (scripts/test.sh, scripts/bench.sh, scripts/fuzz.sh). --print lists the
# packages and installs nothing.
set -euo pipefail

# Compilers, libraries and Qt; the demo account server and the benchmark
# driver are built from the test kit, so GoogleTest is part of a build.
BUILD_AND_RUN=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  googletest libgtest-dev libgmock-dev
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5websockets5-dev
  qtwebengine5-dev
  libcurl4-openssl-dev libevent-dev libjsoncpp-dev libcrypto++-dev
  libssl-dev openssl libxml2-dev zlib1g-dev libssh2-1-dev
  python3 xvfb xauth
)
# A notification area for the tray icon and a way to click it.
SCREENSHOTS=(xdotool trayer)
# Real servers the tests start on 127.0.0.1 (the libraries of vsftpd, GNU
# inetutils ftpd, linux-ftpd and pure-ftpd: their programs come below).
TEST_SERVERS=(
  proftpd-core proftpd-mod-crypto openssh-server
  libwrap0 libcap2 libpam0g libpam-modules libssl3 libcrypt1 libsodium23
  apache2 apache2-utils
  nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav
  swift swift-proxy swift-account swift-container swift-object python3-swift
)
# The packages of vsftpd, GNU inetutils ftpd (inetutils-ftpd), linux-ftpd
# (ftpd-ssl) and pure-ftpd conflict with proftpd-core (each is an "ftp-server"), so
# installing one would remove proftpd: the tests run their programs unpacked
# from the packages into folders of this one, named after the package (the
# paths the test kit runs: tests/kit/fileservers/CMakeLists.txt).
UNPACKED_DIR=/opt/quillfern-test
UNPACKED=(vsftpd:usr/sbin/vsftpd inetutils-ftpd:usr/sbin/ftpd ftpd-ssl:usr/sbin/in.ftpd
  pure-ftpd:usr/sbin/pure-ftpd)
# Tools of the tests, the benchmark and the fuzz targets.
TEST_TOOLS=(sqlite3 dbus-daemon rclone time util-linux clang libclang-rt-14-dev)

print=0
if [ "${1:-}" = --print ]; then
  print=1
  shift
fi
purpose="${1:-test}"
case "$purpose" in
  run) PACKAGES=("${BUILD_AND_RUN[@]}") ;;
  screenshots) PACKAGES=("${BUILD_AND_RUN[@]}" "${SCREENSHOTS[@]}") ;;
  test) PACKAGES=("${BUILD_AND_RUN[@]}" "${SCREENSHOTS[@]}" "${TEST_SERVERS[@]}" "${TEST_TOOLS[@]}") ;;
  *) echo "usage: $0 [--print] [run|screenshots|test]" >&2; exit 2 ;;
esac
if [ "$print" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Servers the tests start themselves (proftpd, vsftpd, sshd, apache2, the
  # Swift object store) must not start as services on install: deny every
  # start while apt runs, unless a policy is in place already (containers
  # have one).
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy" && own_policy=1
    trap '[ "$own_policy" = 1 ] && rm -f "$policy"' EXIT
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Unpacks a package into $UNPACKED_DIR/<package> unless its program is there.
unpack() {
  local package="$1" program="$2"
  [ -x "$UNPACKED_DIR/$package/$program" ] && return 0
  local download
  download="$(mktemp -d)"
  chmod 755 "$download"  # apt downloads as its own user
  # Without package lists (nothing else was missing) apt knows no package.
  if ! (cd "$download" && apt-get download "$package"); then
    apt-get update
    (cd "$download" && apt-get download "$package")
  fi
  mkdir -p "$UNPACKED_DIR/$package"
  dpkg-deb -x "$download/${package}"_*.deb "$UNPACKED_DIR/$package"
  rm -rf "$download"
}

if [ "$purpose" = test ]; then
  for entry in "${UNPACKED[@]}"; do unpack "${entry%%:*}" "${entry#*:}"; done
fi
