#!/usr/bin/env bash
# Configures and builds into build/ (or $VITREL_BUILD_DIR). Extra arguments go to cmake's
# configure step.
#   VITREL_BUILD_TARGETS  only these targets (default: all)
#   VITREL_JOBS           compile jobs at once (default: the number of cores)
#   VITREL_WERROR=ON      warnings stop the build (CI sets it; off for everyone else)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}
jobs=${VITREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${VITREL_WERROR:+-DVITREL_WERROR=$VITREL_WERROR} "$@" >/dev/null
targets=()
for t in ${VITREL_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$jobs" "${targets[@]}"
