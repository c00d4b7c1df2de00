#!/bin/sh
# Starts the browser in a private mount namespace for the isolation tests, so that what it
# writes can be told from what the rest of the machine writes:
#   /tmp, /var/tmp and the account's passwd home directory are fresh empty folders under the
#   probe folder (what the X server, the test's session and the program's fresh home need from
#   the real /tmp is bound back in at the same place), and /dev/shm too with --private-shm.
# Options before "--", then the program:
#   --probe DIR               where the fresh folders go (DIR/tmp, DIR/vartmp, DIR/pwhome, DIR/shm)
#   --private-shm             a fresh /dev/shm as well
#   --unset NAME              drop a variable from the program's environment
#   --engine-refuses-sandbox  make the engine decline its sandbox as it does in a container
#                             where bubblewrap fails (/run/.containerenv, bwrap failing)
#   --broken-bwrap            bubblewrap fails, outside any container
#   --broken-dbus-proxy       the D-Bus proxy fails, outside any container
# Needs root (unshare and mount).
set -eu
if [ "${VITREL_ISOLATED:-}" != 1 ]; then
  VITREL_ISOLATED=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset VITREL_ISOLATED

probe="" shm=0 refuse=0 broken=0 brokenproxy=0
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe=$2; shift 2 ;;
    --private-shm) shm=1; shift ;;
    --unset) unset "$2"; shift 2 ;;
    --engine-refuses-sandbox) refuse=1; shift ;;
    --broken-bwrap) broken=1; shift ;;
    --broken-dbus-proxy) brokenproxy=1; shift ;;
    --) shift; break ;;
    *) echo "isolate.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$probe" ] || { echo "isolate.sh: --probe is required" >&2; exit 2; }
mkdir -p "$probe/tmp" "$probe/vartmp" "$probe/pwhome" "$probe/shm"


# The account's home from the passwd file, which some libraries use instead of $HOME; hidden
# only when neither the program nor the probe lives there.
pwhome=$(getent passwd "$(id -u)" | cut -d: -f6)
exe=$(readlink -f "$1")
case "$pwhome" in
  "" | / | "$HOME") ;;
  *)
    case "$exe/" in "$pwhome"/*) ;; *)
      case "$probe/" in "$pwhome"/*) ;; *)
        mount --bind "$probe/pwhome" "$pwhome"
        echo "$pwhome" >"$probe/pwhome-hidden.txt"
        ;;
      esac
      ;;
    esac
    ;;
esac

if [ "$refuse" = 1 ]; then
  mount -t tmpfs tmpfs /run
  : >/run/.containerenv
  mount --bind /bin/false /usr/bin/bwrap
fi
[ "$broken" = 1 ] && mount --bind /bin/false /usr/bin/bwrap
[ "$brokenproxy" = 1 ] && mount --bind /bin/false /usr/bin/xdg-dbus-proxy

mount --bind "$probe/vartmp" /var/tmp
[ "$shm" = 1 ] && mount --bind "$probe/shm" /dev/shm

# What must stay reachable under /tmp: the X server's sockets, and the folders of the test
# session and of the program's home (both made by the harness, maybe under /tmp).
keep="/tmp/.X11-unix $(dirname "$exe") $probe"
[ -n "${HOME:-}" ] && keep="$keep $(dirname "$HOME")"
case "${DBUS_SESSION_BUS_ADDRESS:-}" in
  unix:path=*)
    bus=${DBUS_SESSION_BUS_ADDRESS#unix:path=}
    bus=${bus%%,*}
    keep="$keep $(dirname "$(dirname "$bus")")"
    ;;
esac
for d in $keep; do
  case "$d" in
    /tmp/?*)
      [ -d "$d" ] || continue
      rel=${d#/tmp/}
      grep -qx "$rel" "$probe/tmp-kept.txt" 2>/dev/null && continue
      mkdir -p "$probe/tmp/$rel"
      mount --bind "$d" "$probe/tmp/$rel"
      echo "$rel" >>"$probe/tmp-kept.txt"
      ;;
  esac
done
mount --rbind "$probe/tmp" /tmp

# The state of the fresh folders just before the program starts.
for d in "${HOME:-}" "${XDG_CONFIG_HOME:-}" "${XDG_CACHE_HOME:-}" "${XDG_DATA_HOME:-}" \
         "${XDG_STATE_HOME:-}" "$probe/tmp" "$probe/vartmp" "$probe/pwhome" "$probe/shm"; do
  [ -n "$d" ] && [ -d "$d" ] && stat -c '%n|%y' "$d" >>"$probe/before.txt"
done
exec "$@"
