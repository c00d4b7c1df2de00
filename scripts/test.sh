#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the sanitizer build of the core, the
# bounded fuzz runs, the unit tests, and the end-to-end tests (on virtual displays that the tests
# start themselves; one at a time, since they drive real windows and measure real fades).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/deps.sh"
"$root/scripts/build.sh"

echo "== core under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/sanitize.sh"
echo "== fuzzing, ${FUZZ_SECONDS:-60} s a target"
"$root/scripts/fuzz.sh"
echo "== unit tests"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 -LE e2e
echo "== end-to-end tests"
ctest --test-dir "$build" --output-on-failure -j1 --timeout 600 -L e2e
