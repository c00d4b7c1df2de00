#!/usr/bin/env bash
# Builds the libFuzzer targets of the core with clang (AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs them side by side for a bounded time, each starting from its kept corpus.
# First every crash fixture is replayed. A finding fails the run and leaves the input in
# <build>/artifacts/<target>/; copy it to fuzz/fixtures/<target>/ to keep it as a fixture.
#   FUZZ_SECONDS          how long each target runs (default 60; the targets run at once)
#   VITREL_FUZZ_BUILD_DIR build folder (default: build-fuzz in the work tree)
#   FUZZ_CXX              the clang++ to use (default: clang++)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VITREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)

mkdir -p "$build"
if ! { cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$build" -j"$jobs"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

targets=$(sed -n 's/^set(VITREL_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/targets.cmake")
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
passed=0
# The fixtures: every input once.
for t in $targets; do
  fixtures=("$root/fuzz/fixtures/$t"/*)
  [ -e "${fixtures[0]}" ] || continue
  if ! "$build/${t}_fuzzer" "${fixtures[@]}" >"$build/$t.fixtures.log" 2>&1; then
    echo "$t: a fixture fails again; see $build/$t.fixtures.log" >&2
    tail -n 30 "$build/$t.fixtures.log" >&2
    failed+=("$t")
  fi
done

# The bounded runs, all at once. New inputs go to a working copy of the corpus, so the kept
# corpus only changes by hand.
declare -A pids
for t in $targets; do
  work="$build/corpus/$t"
  mkdir -p "$work" "$build/artifacts/$t"
  max_len=4096
  [ "$t" = go ] && max_len=16384
  kept=()
  [ -d "$root/fuzz/corpus/$t" ] && kept=("$root/fuzz/corpus/$t")
  "$build/${t}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$work" "${kept[@]}" >"$build/$t.log" 2>&1 &
  pids[$t]=$!
done
for t in $targets; do
  if wait "${pids[$t]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -n 1)
    corpus=$(find "$build/corpus/$t" -type f | wc -l)
    printf '%-18s %12s executions in %ss, working corpus %s inputs\n' "$t" "${runs:-?}" "$seconds" "$corpus"
    passed=$((passed + 1))
  else
    echo "$t: FAILED; log $build/$t.log" >&2
    grep -m1 -E 'ERROR:|fuzz check failed|runtime error' "$build/$t.log" >&2 || true
    ls "$build/artifacts/$t"/* 2>/dev/null | sed 's/^/  input: /' >&2 || true
    echo "  keep it: cp <input> $root/fuzz/fixtures/$t/" >&2
    failed+=("$t")
  fi
done
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
