#!/usr/bin/env bash
# Installs whatever Debian packages Vitrel Browser needs to build, run and test and are not
# installed yet. Runs apt as root, or through sudo for anyone else.
set -euo pipefail

packages=(
  # build, and the packagers' build with Debian's flags (dpkg-buildflags)
  cmake g++ make pkg-config libgtkmm-3.0-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxext-dev libxfixes-dev dpkg-dev
  libxcb-dri3-dev libdrm-dev libfontconfig-dev
  # run: the engine's sandbox, and the faces the window's fonts resolve to
  bubblewrap xdg-dbus-proxy fonts-liberation
  # run: the desktop's proxy settings, as other programs of the desktop read them (GNOME's
  # through dconf, a PAC file through GLib's PAC runner and libproxy's JavaScript plugin)
  glib-networking glib-networking-services dconf-gsettings-backend gsettings-desktop-schemas
  libproxy1-plugin-webkit
  # a virtual display for machines without one, and the end-to-end tests
  xvfb xauth openbox picom xdotool x11-utils imagemagick xclip openssl python3 util-linux
  # the other desktops the end-to-end tests run on: Xfce, GNOME (X11 and a headless Wayland
  # session through XWayland) and KDE, each on a private session bus (xfwm4 keeps its settings
  # in xfconf); Mesa for kwin's GL
  dbus-daemon xfwm4 xfconf mutter xwayland kwin-x11 libgl1-mesa-dri
  # the proxy tests' own GNOME session: a session bus with dconf and the accessibility bus
  dbus-daemon dbus-bin dconf-cli dconf-service at-spi2-core
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev libfuzzer-14-dev
  # the media plugins the engine loads, the desktop's validators and launchers, the Debian
  # package's tools and its checker, and a screen reader's bus
  desktop-file-utils appstream xdg-utils man-db dpkg-dev file lintian at-spi2-core python3-pyatspi
  dbus
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

# One query for all of them: run.sh asks on every start.
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "ii" { printf "%s ", $1 }' || true) "
missing=()
for p in "${packages[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
