#!/usr/bin/env bash
# Installs whatever Debian packages Vitrel Browser needs to build, run and test and are not
# installed yet. Runs apt as root, or through sudo for anyone else.
set -euo pipefail

packages=(
  # build, and the packagers' build with Debian's flags (dpkg-buildflags)
  cmake g++ make pkg-config libgtkmm-3.0-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxext-dev dpkg-dev
  # run: the engine's sandbox, and the faces the window's fonts resolve to
  bubblewrap xdg-dbus-proxy fonts-liberation
  # a virtual display for machines without one, and the end-to-end tests
  xvfb xauth openbox picom xdotool x11-utils imagemagick xclip openssl python3 util-linux
  dbus-daemon
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
