#!/bin/sh
# Starts the browser in a private mount namespace for the isolation tests, so that what it
# writes can be told from what the rest of the machine writes:
#   /tmp, /var/tmp and the account's passwd home directory are fresh empty folders under the
#   probe folder (what the X server, the test's session, the program's fresh home and the
#   program's own tree need from the real ones is bound back in at the same place; the lists
#   DIR/tmp-kept.txt and DIR/vartmp-kept.txt name it), and /dev/shm too with --private-shm.
# Options before "--", then the program:
#   --probe DIR               where the fresh folders go (DIR/tmp, DIR/vartmp, DIR/pwhome, DIR/shm)
#   --private-shm             a fresh /dev/shm as well
#   --unset NAME              drop a variable from the program's environment
#   --engine-refuses-sandbox  make the engine decline its sandbox as it does in a container
#                             where bubblewrap fails (/run/.containerenv, bwrap failing)
#   --broken-bwrap            bubblewrap fails, outside any container
#   --broken-dbus-proxy       the D-Bus proxy fails, outside any container
#   --setup FILE              shell lines sourced in the namespace once it is made, just before
#                             the program: they may make folders anywhere (also in the fresh
#                             /tmp and /dev/shm), mount, and export what the program gets
#   --list FILE               FILE.before and FILE.after: every entry under the program's
#                             folders (HOME, the XDG folders, the runtime folder), /tmp, /var/tmp
#                             and /dev/shm, just before the program starts and once it has ended
#                             (the program then runs as this script's child)
# Needs root (unshare and mount).
set -eu
if [ "${VITREL_ISOLATED:-}" != 1 ]; then
  VITREL_ISOLATED=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset VITREL_ISOLATED

probe="" shm=0 refuse=0 broken=0 brokenproxy=0 setup="" list=""
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe=$2; shift 2 ;;
    --private-shm) shm=1; shift ;;
    --unset) unset "$2"; shift 2 ;;
    --engine-refuses-sandbox) refuse=1; shift ;;
    --broken-bwrap) broken=1; shift ;;
    --broken-dbus-proxy) brokenproxy=1; shift ;;
    --setup) setup=$2; shift 2 ;;
    --list) list=$2; shift 2 ;;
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

[ "$shm" = 1 ] && mount --bind "$probe/shm" /dev/shm

# What must stay reachable in the fresh /tmp and /var/tmp: the X server's sockets; the program's
# own tree (the folder above its bin/, where the engine module and whatever else it loads from
# beside itself live); the probe; the folders of the test session and of the program's home
# (both made by the harness); and the files the sanitizers' options name. A checkout or a build
# under either would otherwise keep only the program itself.
exedir=$(dirname "$exe")
keep="/tmp/.X11-unix $exedir $(dirname "$exedir") $probe"
[ -n "${HOME:-}" ] && keep="$keep $(dirname "$HOME")"
case "${DBUS_SESSION_BUS_ADDRESS:-}" in
  unix:path=*)
    bus=${DBUS_SESSION_BUS_ADDRESS#unix:path=}
    bus=${bus%%,*}
    keep="$keep $(dirname "$(dirname "$bus")")"
    ;;
esac
for opts in "${ASAN_OPTIONS:-}" "${LSAN_OPTIONS:-}" "${UBSAN_OPTIONS:-}"; do
  for opt in $(echo "$opts" | tr ':' ' '); do
    case "$opt" in
      suppressions=/* | log_path=/*) keep="$keep $(dirname "${opt#*=}")" ;;
    esac
  done
done
keep=$(printf '%s\n' $keep | sort -u)

# keep_under ROOT FRESH LIST: binds each kept folder under ROOT back into FRESH at the same
# place, and names it in LIST (relative to ROOT) for the tests. Sorted, a parent comes first, so
# a folder inside one already bound back (the probe inside the build tree) is reached through it.
keep_under() {
  : >>"$3"
  for d in $keep; do
    case "$d" in
      "$1"/?*)
        [ -d "$d" ] || continue
        rel=${d#"$1"/}
        inside=0
        while read -r k; do
          case "$rel/" in "$k"/*) inside=1 ;; esac
        done <"$3"
        [ "$inside" = 1 ] && continue
        mkdir -p "$2/$rel"
        # Recursive, so a tree kept under one root brings along what was already bound
        # inside it for the other (the probe's own fresh folders, when the probe is in it).
        mount --rbind "$d" "$2/$rel"
        echo "$rel" >>"$3"
        ;;
    esac
  done
}
keep_under /tmp "$probe/tmp" "$probe/tmp-kept.txt"
keep_under /var/tmp "$probe/vartmp" "$probe/vartmp-kept.txt"
# Both fresh folders are ready before either is mounted: the probe itself may live under one.
mount --rbind "$probe/vartmp" /var/tmp
mount --rbind "$probe/tmp" /tmp

# list_folders OUT: the entries of the program's folders and of the shared temporary folders,
# but what isolate.sh bound back in (the X server's sockets, the test's own folders, which other
# tests' runs share), one line each, the type after the name.
list_folders() {
  prune=""
  for d in $keep; do prune="$prune -path $d -prune -o"; done
  for v in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
    eval "d=\${$v:-}"
    echo "== $v=$d"
    [ -n "$d" ] && find -H "$d" -printf '%p %y\n' 2>/dev/null | LC_ALL=C sort
  done
  for d in /tmp /var/tmp /dev/shm; do
    echo "== $d"
    # shellcheck disable=SC2086
    find "$d" -mindepth 1 $prune -printf '%p %y\n' 2>/dev/null | LC_ALL=C sort
  done
}

if [ -n "$setup" ]; then
  # shellcheck disable=SC1090
  . "$setup"
fi

# The state of the fresh folders just before the program starts.
for d in "${HOME:-}" "${XDG_CONFIG_HOME:-}" "${XDG_CACHE_HOME:-}" "${XDG_DATA_HOME:-}" \
         "${XDG_STATE_HOME:-}" "$probe/tmp" "$probe/vartmp" "$probe/pwhome" "$probe/shm"; do
  [ -n "$d" ] && [ -d "$d" ] && stat -c '%n|%y' "$d" >>"$probe/before.txt"
done
[ -n "$list" ] || exec "$@"
list_folders >"$list.before"
status=0
"$@" || status=$?
list_folders >"$list.after"
exit "$status"
