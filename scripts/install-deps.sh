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
  sqlite3 xvfb xauth rclone time python3 util-linux
  xdotool trayer
  swift swift-proxy swift-account swift-container swift-object python3-swift
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Servers that come with packages (the Swift object store) are never started
  # by the install: the tests start their own on free ports.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    trap 'rm -f "$policy"' EXIT
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
