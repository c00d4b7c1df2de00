#!/usr/bin/env bash
# Builds the core (common, pixelbuffer, shaping, window) and its unit tests with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of its own, and runs the
# tests. Any report of either sanitizer fails the run.
#   VITREL_SANITIZE_BUILD_DIR  build folder (default: build-asan in the work tree)
#   CXX                        compiler (default: the system's c++)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_SANITIZE_BUILD_DIR:-$root/build-asan}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DVITREL_CORE_ONLY=ON -DVITREL_SANITIZE=ON \
  -DVITREL_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

# Leaks count as failures; a finding stops the test with a stack trace.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900
