#!/usr/bin/env bash
# Configures a build folder as Debian's own tools configure a CMake project (debhelper's
# dh_auto_configure): the flags of dpkg-buildflags with every hardening feature on (bind-now,
# fortify, stack protector, PIE, RELRO), build type None so that CMake adds no flags of its own.
#   dpkg-configure.sh BUILD_DIR [cmake arguments...]
#   VITREL_WERROR=ON   warnings stop the build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
# debhelper puts CPPFLAGS into the compiler flags itself; CMake would ignore them.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  ${VITREL_WERROR:+-DVITREL_WERROR=$VITREL_WERROR} "$@" >/dev/null
