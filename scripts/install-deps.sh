#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  googletest libgtest-dev libgmock-dev
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5websockets5-dev
  qtwebengine5-dev
  libcurl4-openssl-dev libevent-dev libjsoncpp-dev libcrypto++-dev
  libssl-dev openssl libxml2-dev zlib1g-dev
  clang libclang-rt-14-dev
  sqlite3 xvfb xauth dbus-daemon rclone time python3 util-linux
  xdotool trayer
  proftpd-core proftpd-mod-crypto openssh-server libssh2-1-dev
  apache2 apache2-utils
  nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav
  swift swift-proxy swift-account swift-container swift-object python3-swift
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Servers the tests start themselves (proftpd, sshd, apache2, the Swift
  # object store) must not start as services on install: deny every start
  # while apt runs, unless a policy is in place already (containers have one).
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy" && own_policy=1
    trap '[ "$own_policy" = 1 ] && rm -f "$policy"' EXIT
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
