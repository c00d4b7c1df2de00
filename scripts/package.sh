#!/usr/bin/env bash
# Makes the Debian package vitrel_<version>_<arch>.deb from a build of its own,
# configured as Debian builds its packages (scripts/dpkg-configure.sh: dpkg-buildflags with
# hardening, /usr as the prefix, the engine module in the multiarch library folder). Only the
# program and its engine module are built. Prints the package's path on its last line.
#   VITREL_PACKAGE_BUILD_DIR   the build folder, where the package lands (default build-package/)
#   VITREL_JOBS                compile jobs at once (default: the number of cores)
#   VITREL_WERROR=ON           warnings stop the build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_PACKAGE_BUILD_DIR:-$root/build-package}
jobs=${VITREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A private module under /usr/lib/<triplet>/vitrel, as debhelper's own CMake builds put it;
# nothing of it is for the dynamic linker's cache, so the package has no maintainer scripts.
"$root/scripts/dpkg-configure.sh" "$build" -DBUILD_TESTING=OFF -DVITREL_BENCHMARKS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
cmake --build "$build" -j"$jobs" --target vitrel vitrel_web_view
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vitrel_*.deb
