#!/usr/bin/env bash
# Usage: scripts/test.sh [default|clang|asan|tsan|release|nochecks|fuzz|tidy]...
#        scripts/test.sh --help
# Builds the library and its tests and runs them in several builds: every
# test in the plain Debug build (default), and again built with clang-14,
# valgrind checks included (clang); every test under AddressSanitizer with
# UndefinedBehaviorSanitizer (asan); the concurrency tests (label
# concurrency) under ThreadSanitizer (tsan); the optimised build with every
# test but the valgrind ones (release). The installed tests (label
# installed) run again from a staged install in the default mode only. Any
# sanitizer report fails the run, and so does any compiler warning: every
# build here has ZVCONF_WERROR on. Then the interface's tests (label api)
# built with GLib's G_DISABLE_CHECKS (nochecks), a bounded run of the fuzz
# target with fixed seeds (fuzz), and clang-tidy (.clang-tidy) over every
# file of the default build, where any finding fails the run (tidy).
# With no mode it runs them all, which is what CI runs. The summary at the
# end gives each mode's result and every test it skipped, with the reason.
# Environment: JOBS (parallel jobs, default: every core).
# A longer crash soak: ZVCONF_CRASH_KILLS=5000 scripts/test.sh default
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

all_modes=(default clang asan tsan release nochecks fuzz tidy)
usage() { sed -n '2,/^# SPDX/{/^# SPDX/d;s/^# \{0,1\}//;p}' "$0"; }
modes=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    default | clang | asan | tsan | release | nochecks | fuzz | tidy)
      modes+=("$arg") ;;
    *) echo "test.sh: unknown mode '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
[[ ${#modes[@]} -gt 0 ]] || modes=("${all_modes[@]}")

bash scripts/deps.sh build test
jobs=${JOBS:-$(nproc)}

# The tests a ctest run skipped, one line each with its reason, from its
# JUnit report: a GoogleTest case's GTEST_SKIP message (the lines after
# "file:line: Skipped"), or a script's "SKIPPED: reason" line.
skipped_tests() {
  awk '
    function unescape(t) {
      gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&quot;/, "\"", t)
      gsub(/&apos;/, "\047", t); gsub(/&amp;/, "\\&", t)
      return t
    }
    function add(t) { reason = reason (reason == "" ? "" : " ") t }
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      skipped = 0; out = 0; grab = 0; reason = ""
    }
    /<skipped / { skipped = 1 }
    /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
    out {
      line = $0; sub(/<\/system-out>.*/, "", line); line = unescape(line)
      if (line ~ /^\[  SKIPPED \]/) grab = 0
      else if (grab && line != "") add(line)
      else if (line ~ /: Skipped$/) grab = 1
      else if (line ~ /^SKIPPED: /) { sub(/^SKIPPED: /, "", line); add(line) }
    }
    /<\/system-out>/ { out = 0 }
    /<\/testcase>/ && skipped {
      print unescape(name) ": " (reason == "" ? "(no reason given)" : reason)
    }
  ' "$1"
}

# ---- fuzz: the libFuzzer target for a bounded number of executions --------
# On a fresh copy of the seed corpus and with fixed seeds, so every run
# makes the same inputs and a clean checkout never fails by chance; random
# seeds and longer runs are scripts/fuzz.sh on its own.
fuzz_bounded() {
  local corpus out result=0
  corpus=$(mktemp -d)
  out=$(mktemp)
  for seed in 1 2; do
    ZVCONF_FUZZ_CORPUS="$corpus" bash scripts/fuzz.sh -seed="$seed" \
      -runs=10000 >>"$out" 2>&1 || { result=1; break; }
  done
  grep -aE '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done' "$out" || true
  [[ $result -eq 0 ]] || tail -40 "$out"
  summaries+=("fuzz: $(grep -acE '^#[0-9]+[[:space:]]+DONE' "$out" || true) fixed-seed runs done, result $([[ $result -eq 0 ]] && echo ok || echo FAILED)")
  rm -rf "$corpus" "$out"
  return "$result"
}

# ---- nochecks: the library built with GLib's G_DISABLE_CHECKS ------------
# Some embedded builds compile GLib's g_return_if_fail checks out with it;
# the library's own argument checks must still refuse a null argument with
# GLib's critical. The library and the interface's tests only (no tool,
# benchmarks or examples), and those tests but the valgrind runs.
nochecks() {
  local dir=build/nochecks log junit result=0 skips=()
  cmake --preset default -B "$dir" -DZVCONF_WERROR=ON \
    -DCMAKE_C_FLAGS=-DG_DISABLE_CHECKS -DCMAKE_CXX_FLAGS=-DG_DISABLE_CHECKS \
    -DZVCONF_BUILD_TOOLS=OFF -DZVCONF_BUILD_BENCH=OFF \
    -DZVCONF_BUILD_EXAMPLES=OFF >/dev/null
  if ! cmake --build "$dir" -j "$jobs"; then
    summaries+=("nochecks: BUILD FAILED")
    return 1
  fi
  log=$(mktemp)
  junit=$(mktemp)
  ctest --test-dir "$dir" -j "$jobs" -L '^api$' -LE '^(valgrind|slow)$' \
    --output-junit "$junit" 2>&1 | tee "$log" || result=1
  if [[ -s $junit ]]; then mapfile -t skips < <(skipped_tests "$junit"); fi
  summaries+=("nochecks: $(grep -E 'tests passed' "$log" || echo 'no summary'), ${#skips[@]} skipped")
  for skip in "${skips[@]}"; do summaries+=("  skipped $skip"); done
  rm -f "$log" "$junit"
  return "$result"
}

# ---- tidy: clang-tidy on the compile commands of the default build --------
# clang parses what GCC compiles: GCC's own -f flags are taken out of a copy
# of the commands, and clang is told to ignore warning options it lacks.
tidy() {
  local out result=0
  bash scripts/deps.sh tidy
  cmake --preset default >/dev/null
  mkdir -p build/tidy
  sed -e 's/ -fno-gnu-unique//g' \
    build/default/compile_commands.json >build/tidy/compile_commands.json
  out=$(mktemp)
  # Without colours (run-clang-tidy-14 always asks for them) and without
  # clang's counts of the warnings it suppressed in headers.
  run-clang-tidy-14 -p build/tidy -j "$jobs" -quiet \
    -extra-arg=-Wno-unknown-warning-option 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' | grep -v ' warnings\? generated\.$' >"$out" ||
    result=1
  if grep -qE '(warning|error):' "$out"; then result=1; fi
  [[ $result -eq 0 ]] || grep -v '^clang-tidy-14 ' "$out"
  if [[ $result -eq 0 ]]; then
    summaries+=("tidy: clean ($(grep -c '^clang-tidy-14 ' "$out") files)")
  else
    summaries+=("tidy: FINDINGS")
  fi
  rm -f "$out"
  return "$result"
}
# ----------------------------------------------------------------------------

summaries=()
status=0
for mode in "${modes[@]}"; do
  if [[ $mode == fuzz ]]; then
    echo "== fuzz =="
    fuzz_bounded || status=1
    continue
  fi
  if [[ $mode == nochecks ]]; then
    echo "== nochecks =="
    nochecks || status=1
    continue
  fi
  if [[ $mode == tidy ]]; then
    echo "== tidy =="
    tidy || status=1
    continue
  fi
  [[ $mode != clang ]] || bash scripts/deps.sh clang
  echo "== $mode: build =="
  cmake --preset "$mode" -DZVCONF_WERROR=ON >/dev/null
  if ! cmake --build --preset "$mode" -j "$jobs"; then
    summaries+=("$mode: BUILD FAILED")
    status=1
    continue
  fi
  echo "== $mode: tests =="
  log=$(mktemp)
  junit=$(mktemp)
  # The installed-tests check reruns the whole suite one program at a time
  # and tests the install layout and its script, not the compiler: once, in
  # the default mode, is enough, and it alone takes as long as the rest.
  exclude=()
  [[ $mode == default ]] || exclude=(-LE '^installed$')
  if ctest --preset "$mode" -j "$jobs" "${exclude[@]}" \
    --output-junit "$junit" 2>&1 | tee "$log"; then :; else status=1; fi
  skips=()
  if [[ -s $junit ]]; then mapfile -t skips < <(skipped_tests "$junit"); fi
  summaries+=("$mode: $(grep -E 'tests passed' "$log" || echo 'no summary'), ${#skips[@]} skipped")
  for skip in "${skips[@]}"; do summaries+=("  skipped $skip"); done
  rm -f "$log" "$junit"
done

echo "== summary =="
printf '%s\n' "${summaries[@]}"
exit "$status"
