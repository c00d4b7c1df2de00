#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vitrel Browser. Without a display it runs the
# browser on a virtual one (Xvfb with a window manager and a compositor) and saves a screenshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}

"$root/scripts/deps.sh"
"$root/scripts/build.sh"
browser="$build/bin/vitrel"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$browser"
fi

echo "No display found: running Vitrel Browser on a virtual display (Xvfb + openbox + picom) and saving a screenshot."
work=$(mktemp -d /tmp/vitrel-run.XXXXXX)
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 500); do [ -s "$work/display" ] && break; sleep 0.01; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
printf 'shadow = false;\nfading = false;\n' >"$work/picom.conf"
picom --backend xrender --config "$work/picom.conf" >"$work/picom.log" 2>&1 &
pids+=($!)

"$browser" >"$work/vitrel.log" 2>&1 &
pids+=($!)
browser_pid=$!

# Wait for the window, then for the fade-in to finish (opacity 245/255).
win=""
for _ in $(seq 1 1000); do
  win=$(xdotool search --class '^vitrel$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  kill -0 "$browser_pid" 2>/dev/null || { cat "$work/vitrel.log" >&2; exit 1; }
  sleep 0.01
done
[ -n "$win" ] || { echo "The browser window did not appear." >&2; exit 1; }
for _ in $(seq 1 500); do
  op=$(xprop -id "$win" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk '{print $NF}')
  [ "${op:-0}" -ge 4126537000 ] 2>/dev/null && break   # 245/255 of 0xffffffff
  sleep 0.01
done
sleep 1   # let the first page paint

shot="$build/screenshot.png"
import -display "$DISPLAY" -window root "$shot"
echo "Screenshot of the browser window: $shot"
if [ -t 0 ]; then
  echo "The browser keeps running on $DISPLAY; press Enter to stop it."
  read -r _
fi
