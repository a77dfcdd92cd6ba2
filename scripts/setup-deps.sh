#!/usr/bin/env bash
# Installs every build, test and run dependency. Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3 ccache
  juce-modules-source libcurl4-gnutls-dev libssl-dev libasound2-dev libfreetype-dev libx11-dev
  libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libgtk-3-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld clang-format
  fonts-roboto-fontface fonts-noto-core
  xvfb x11-utils xdotool imagemagick zip openssl
  libavahi-compat-libdnssd1
  avahi-daemon avahi-utils dbus-daemon dbus-bin iproute2 util-linux mount
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
