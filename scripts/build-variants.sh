#!/usr/bin/env bash
# Builds the program the way users and packagers do, besides the test build: CMake's Release
# (-O3), and Debian's own flags (dpkg-buildflags, hardening on, build type None, as debhelper
# configures it). Only builds; the tests run on the main build (scripts/test.sh).
#   VITREL_VARIANTS    which ones (default: "release dpkg")
#   VITREL_WERROR=ON   warnings stop the build (CI sets it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The tests and the tools are compiled too (a new compiler's warnings show up there as well);
# the benchmarks only in the Release build, where they belong.
for variant in ${VITREL_VARIANTS:-release dpkg}; do
  start=$SECONDS
  case "$variant" in
    release)
      build=$root/build-release
      cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        ${VITREL_WERROR:+-DVITREL_WERROR=$VITREL_WERROR} >/dev/null
      ;;
    dpkg)
      build=$root/build-dpkg
      "$root/scripts/dpkg-configure.sh" "$build" -DVITREL_BENCHMARKS=OFF
      ;;
    *) echo "build-variants.sh: unknown variant $variant" >&2; exit 2 ;;
  esac
  cmake --build "$build" -j"$jobs"
  echo "build-variants: $variant built in $((SECONDS - start)) s"
done
