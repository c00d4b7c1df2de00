#!/usr/bin/env bash
# Installs what is missing, builds the program and its engine module (nothing else), and starts
# Vitrel Browser. Without a display it runs the browser on a virtual one (Xvfb with a window
# manager and a compositor) and saves a screenshot of the browser's window.
#   VITREL_BUILD_DIR   the build folder (default build/, which scripts/test.sh builds on)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}

"$root/scripts/deps.sh"
VITREL_BUILD_TARGETS="vitrel vitrel_web_view" "$root/scripts/build.sh"
browser="$build/bin/vitrel"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$browser"
fi

echo "No display found: running Vitrel Browser on a virtual display (Xvfb + openbox + picom)."
work=$(mktemp -d /tmp/vitrel-run.XXXXXX)
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Everything but the browser keeps its files in a home of its own that goes with $work: openbox
# writes its log to ~/.cache/openbox, and the others may keep settings or caches.
mkdir -p "$work/home"
desk=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
      XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state")

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 1000); do [ -s "$work/display" ] && break; sleep 0.005; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start." >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"
"${desk[@]}" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
# A window shown while openbox is still taking over the screen can stay unshown for good (1 start
# in 30 here): its request goes to a window manager that then drops it. So the browser starts
# once openbox says it manages the screen.
for _ in $(seq 1 1000); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id # 0x' && break
  sleep 0.005
done
printf 'shadow = false;\nfading = false;\n' >"$work/picom.conf"
"${desk[@]}" picom --backend xrender --config "$work/picom.conf" >"$work/picom.log" 2>&1 &
pids+=($!)

"$browser" >"$work/vitrel.log" 2>&1 &
pids+=($!)
browser_pid=$!

# The browser's own window: mapped, and owned by its process. (GTK's client leader window
# carries the same class, but it is never mapped.)
win=""
for _ in $(seq 1 6000); do
  win=$("${desk[@]}" xdotool search --onlyvisible --pid "$browser_pid" 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  kill -0 "$browser_pid" 2>/dev/null || { cat "$work/vitrel.log" >&2; exit 1; }
  sleep 0.005
done
[ -n "$win" ] || { cat "$work/vitrel.log" >&2; echo "The browser window did not appear." >&2; exit 1; }
# The fade-in ends at 245/255 of full opacity.
for _ in $(seq 1 1000); do
  op=$(xprop -id "$win" _NET_WM_WINDOW_OPACITY 2>/dev/null | awk '{print $NF}')
  [ "${op:-0}" -ge 4126537000 ] 2>/dev/null && break   # 245/255 of 0xffffffff
  sleep 0.005
done

# The window's part of the screen, as the compositor shows it, once two looks 50 ms apart
# agree (the page area is drawn a moment after the window).
eval "$("${desk[@]}" xdotool getwindowgeometry --shell "$win")"
crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
grab() { "${desk[@]}" import -display "$DISPLAY" -window root -crop "$crop" +repage "$@"; }
grab "rgb:$work/before.rgb"
for _ in $(seq 1 60); do
  sleep 0.05
  grab "rgb:$work/now.rgb"
  cmp -s "$work/before.rgb" "$work/now.rgb" && break
  mv "$work/now.rgb" "$work/before.rgb"
done
shot="$build/screenshot.png"
grab "$shot"
echo "Screenshot of the browser window ($WIDTH x $HEIGHT at $X,$Y on the screen): $shot"
if [ -t 0 ]; then
  echo "The browser keeps running on $DISPLAY; press Enter to stop it."
  read -r _
fi
