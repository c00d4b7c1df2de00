#!/usr/bin/env bash
# Builds the whole program (core, platform layer, web-view module) and its tests with
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer in a build folder of its own,
# runs the unit tests there, then the end-to-end suite against the sanitized program. Any report
# of a sanitizer fails the run; the reports of every process are kept in
# <build>/sanitizer-reports and shown at the end.
#   VITREL_SANITIZE_BUILD_DIR  build folder (default: build-asan in the work tree)
#   VITREL_SANITIZE_E2E        0: unit tests only
#   VITREL_E2E_JOBS            end-to-end tests at once (default: as scripts/test.sh)
#   VITREL_SANITIZE_E2E_SKIP   labels (a ctest -LE regex) left to the main build (default:
#                              timing|install: what races the clock, and the package,
#                              which the main build installs)
#   CXX                        compiler (default: the system's c++)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_SANITIZE_BUILD_DIR:-$root/build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
e2e_jobs=$((jobs * 2))
[ "$e2e_jobs" -le 8 ] || e2e_jobs=8
e2e_jobs=${VITREL_E2E_JOBS:-$e2e_jobs}
reports=$build/sanitizer-reports

# Benchmarks measure speed, which a sanitized build doesn't have.
cmake -S "$root" -B "$build" -DVITREL_SANITIZE=ON -DVITREL_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VITREL_WERROR:+-DVITREL_WERROR=$VITREL_WERROR} >/dev/null
cmake --build "$build" -j"$jobs"

rm -rf "$reports"
mkdir -p "$reports"
supp=$root/tests/sanitize/lsan.supp
# intercept_tls_get_addr=0: GCC 12's LeakSanitizer crashes scanning the thread-local storage
# of a module loaded at run time (the web-view module) unless it leaves __tls_get_addr alone.
# fast_unwind_on_malloc=0: whole stacks for every allocation; the frame-pointer walk stops in
# the toolkit's libraries, and a one-time allocation can't be told from one per page without
# the caller's frames.
common="intercept_tls_get_addr=0:fast_unwind_on_malloc=0:detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

show_reports() {
  local found=0
  for f in "$reports"/*; do
    [ -s "$f" ] || continue
    found=$((found + 1))
    echo "---- $f" >&2
    head -n 80 "$f" >&2
  done
  [ "$found" -eq 0 ] || echo "sanitize: $found report file(s) in $reports" >&2
  return "$found"
}

echo "== unit tests of the sanitized build"
# Unit tests: the stricter checks too (they slow the toolkit's start-up too much for whole
# windows), and the few suppressions of their own (see the file).
cat "$supp" "$root/tests/sanitize/lsan-unit-tests.supp" >"$build/lsan-unit-tests.supp"
LSAN_OPTIONS="$LSAN_OPTIONS:suppressions=$build/lsan-unit-tests.supp" \
ASAN_OPTIONS="$common:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 -LE e2e ||
  { show_reports || true; exit 1; }
show_reports

[ "${VITREL_SANITIZE_E2E:-1}" = 0 ] && exit 0
# All but those that race the clock: the sanitizers make the program several times slower, and
# a fade or a page that must show in time then fails for that alone. They run on the main build.
echo "== end-to-end tests against the sanitized program"
ASAN_OPTIONS="$common:log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  ctest --test-dir "$build" --output-on-failure -j"$e2e_jobs" --timeout 900 -L e2e -LE "${VITREL_SANITIZE_E2E_SKIP:-timing|install}" ||
  { show_reports || true; exit 1; }
show_reports
