#!/usr/bin/env bash
# Builds the library and its tests and runs them three times: every test in
# the plain Debug build, every test again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the concurrency tests (names containing
# Concurren, Thread or Stress) under ThreadSanitizer. Any sanitizer report
# fails the run. Usage: scripts/test.sh [default|asan|tsan]...
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build test
jobs=$(nproc)
modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(default asan tsan)

summaries=()
status=0
for mode in "${modes[@]}"; do
  echo "== $mode: build =="
  cmake --preset "$mode" >/dev/null
  cmake --build --preset "$mode" -j "$jobs"
  echo "== $mode: tests =="
  log=$(mktemp)
  if ctest --preset "$mode" -j "$jobs" 2>&1 | tee "$log"; then :; else status=1; fi
  summaries+=("$mode: $(grep -E 'tests passed' "$log" || echo 'no summary')")
  rm -f "$log"
done

echo "== summary =="
printf '%s\n' "${summaries[@]}"
exit "$status"
