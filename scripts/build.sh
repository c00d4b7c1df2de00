#!/usr/bin/env bash
# Configures and builds into build/ (or $VITREL_BUILD_DIR). Extra arguments go to cmake's
# configure step.
#   VITREL_WERROR=ON   warnings stop the build (CI sets it; off for everyone else)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${VITREL_WERROR:+-DVITREL_WERROR=$VITREL_WERROR} "$@" >/dev/null
cmake --build "$build" -j"$jobs"
