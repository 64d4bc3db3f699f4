#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the client needs.
# Run as root; does nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  qtkeychain-qt6-dev libqt6keychain1 libsecret-1-0 gnome-keyring
  libcurl4-openssl-dev libssl-dev ca-certificates openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev nlohmann-json3-dev
  fonts-liberation fonts-dejavu-core dbus curl procps iproute2 util-linux pkexec
  python3-dbus python3-gi
  lintian xvfb xdotool imagemagick openbox x11-utils
  at-spi2-core python3-pyatspi
  debootstrap qemu-system-x86 e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run this script as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
