#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the end-to-end tests (on
# virtual displays that the tests start themselves, side by side; those that race the clock
# alone), the whole program and its tests under the sanitizers, and the bounded fuzz runs.
#   VITREL_E2E_JOBS   end-to-end tests at once (default: twice the cores, at most 8; they
#                     mostly wait on their windows and pages)
#   FUZZ_SECONDS      how long each fuzz target runs (default 60)
#   VITREL_WERROR=ON  warnings stop the build (CI only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
e2e_jobs=$((jobs * 2))
[ "$e2e_jobs" -le 8 ] || e2e_jobs=8
export VITREL_E2E_JOBS=${VITREL_E2E_JOBS:-$e2e_jobs}

# Each step's wall time and output, for the summary at the end.
logs=$build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log
steps=()
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$logs/$(printf '%02d' ${#steps[@]}).log"
  steps+=("$(printf '%-44s %5d s' "$name" $((SECONDS - start)))")
}

step "packages" "$root/scripts/deps.sh"
step "build" "$root/scripts/build.sh"
step "unit tests" ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 -LE e2e
step "end-to-end tests, $VITREL_E2E_JOBS at once" \
  ctest --test-dir "$build" --output-on-failure -j"$VITREL_E2E_JOBS" --timeout 600 -L e2e
step "sanitizers: the whole program and its tests" "$root/scripts/sanitize.sh"
step "fuzzing, ${FUZZ_SECONDS:-60} s a target" "$root/scripts/fuzz.sh"

echo "== time taken"
printf '%s\n' "${steps[@]}"
# Every test that ran, from ctest's closing lines and the fuzzers' own.
total=$(sed -n -e 's/^[0-9]*% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' \
               -e 's/^fuzz: \([0-9]*\) passed, 0 failed$/\1/p' "$logs"/*.log |
        awk '{ n += $1 } END { print n + 0 }')
echo "all: $total passed, 0 failed"
