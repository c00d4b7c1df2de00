#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, end-to-end (on virtual displays
# that the tests start themselves), the sanitizer build of the core and the bounded fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/deps.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
