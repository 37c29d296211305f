#!/usr/bin/env bash
# Usage: scripts/test.sh [--verbose] [default|clang|asan|tsan|release|nochecks|fuzz|tidy]...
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
# With no mode it runs them all, which is what CI runs.
#
# It prints a line per mode as the mode ends, then a summary: each mode's
# result, every skipped test once with its reason and the modes that
# skipped it, and where the full logs are (build/test-logs/<mode>.log). A
# failing test's own output, a failed build's errors and clang-tidy's
# findings are printed in full. --verbose prints everything as it happens
# (the builds, every test, the fuzzer), and still writes the logs.
#
# A mode whose tools are missing is SKIPPED, with the command that installs
# them, and the other modes still run (as root, scripts/deps.sh installs
# what is missing first; a tool counts as there when it is on PATH). A
# skipped mode or check is "not run", never "ok" or failed.
# Exit status: 0 when every mode that ran passed, 1 when one failed, 77 when
# no mode could run at all.
# Environment: JOBS (parallel jobs, default: every core).
# A longer crash soak: ZVCONF_CRASH_KILLS=5000 scripts/test.sh default
# SPDX-License-Identifier: MIT
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

all_modes=(default clang asan tsan release nochecks fuzz tidy)
usage() { sed -n '2,/^# SPDX/{/^# SPDX/d;s/^# \{0,1\}//;p}' "$0"; }
modes=()
verbose=false
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    -v | --verbose) verbose=true ;;
    default | clang | asan | tsan | release | nochecks | fuzz | tidy)
      modes+=("$arg") ;;
    *) echo "test.sh: unknown mode '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
[[ ${#modes[@]} -gt 0 ]] || modes=("${all_modes[@]}")

jobs=${JOBS:-$(nproc)}
logs=build/test-logs
mkdir -p "$logs"
log= # the current mode's log

# Runs a command with its output in the mode's log, and on the terminal too
# with --verbose.
logged() {
  if $verbose; then
    "$@" 2>&1 | tee -a "$log"
  else
    "$@" >>"$log" 2>&1
  fi
}

# On a terminal, the mode under way, until anything else is printed.
progress_shown=false
progress() {
  if ! $verbose && [[ -t 1 ]]; then
    printf '%-9s running...' "$1:"
    progress_shown=true
  fi
}
clear_progress() {
  if $progress_shown; then printf '\r\033[K'; fi
  progress_shown=false
}

# ---- what a mode needs ------------------------------------------------------
# The scripts/deps.sh jobs and the programs each mode cannot run without. The
# tests that need valgrind or strace skip, saying so, when those are missing:
# they are asked for but not required.
mode_jobs() {
  case $1 in
    clang) echo build gtest clang ;;
    fuzz) echo build fuzz ;;
    tidy) echo build gtest tidy ;;
    *) echo build gtest ;;
  esac
}
mode_programs() {
  local build=(cmake ninja pkg-config g++)
  case $1 in
    clang) echo "${build[*]}" clang-14 clang++-14 ;;
    fuzz) echo "${build[*]}" clang clang++ ;;
    tidy) echo "${build[*]}" run-clang-tidy-14 clang-tidy-14 ;;
    *) echo "${build[*]}" ;;
  esac
}
# The package that brings a program, for the line that installs it.
package_of() {
  case $1 in
    ninja) echo ninja-build ;;
    clang | clang++) echo clang ;;
    clang-14 | clang++-14) echo clang-14 ;;
    run-clang-tidy-14 | clang-tidy-14) echo clang-tidy-14 ;;
    *) echo "$1" ;;
  esac
}

# Prints why the mode cannot run here (with the command to run), or nothing.
missing_for() {
  local out programs=() absent=() packages=()
  # shellcheck disable=SC2046 # a list of words
  if ! out=$(bash scripts/deps.sh $(mode_jobs "$1") 2>&1); then
    echo "$out" | grep -E 'apt-get|rror' | sed 's/^ *//' | paste -sd ';' |
      sed 's/;/; /g' | sed 's/^/missing packages: /'
    return
  fi
  read -ra programs <<<"$(mode_programs "$1")"
  for p in "${programs[@]}"; do
    command -v "$p" >/dev/null 2>&1 || absent+=("$p")
  done
  [[ ${#absent[@]} -gt 0 ]] || return 0
  for p in "${absent[@]}"; do packages+=("$(package_of "$p")"); done
  mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
  echo "${absent[*]} not found on PATH; install with: sudo apt-get install -y ${packages[*]}"
}

# Reading ctest's JUnit reports: junit_results, junit_output.
# shellcheck source=scripts/junit.sh
source scripts/junit.sh

# Skipped tests over all modes: "test<TAB>reason" once each, in the order
# first seen, with the modes that skipped it.
skip_keys=()
declare -A skip_modes=()
note_skip() { # mode test reason
  local key="$2"$'\t'"$3"
  if [[ -z ${skip_modes[$key]+set} ]]; then
    skip_keys+=("$key")
    skip_modes[$key]=$1
  else
    skip_modes[$key]+=", $1"
  fi
}

# Runs ctest with the given arguments; sets result_line (tests, failures,
# skips) and prints each failed test's output in full. Fails when a test did.
run_ctest() { # mode ctest-argument...
  local mode=$1 junit result=0 summary kind name reason skipped=0 failed=()
  shift
  junit=$logs/$mode.junit.xml
  rm -f "$junit"
  logged ctest "$@" -j "$jobs" --output-junit "$PWD/$junit" || result=1
  while IFS=$'\t' read -r kind name reason; do
    if [[ $kind == skip ]]; then
      note_skip "$mode" "$name" "$reason"
      skipped=$((skipped + 1))
    else
      failed+=("$name")
    fi
  done < <([[ -s $junit ]] && junit_results "$junit")
  summary=$(grep -E 'tests passed' "$log" | tail -1)
  result_line="${summary:-no ctest summary}, $skipped skipped"
  if ! $verbose; then
    [[ ${#failed[@]} -eq 0 ]] || clear_progress
    for name in "${failed[@]}"; do
      echo "---- $mode: $name failed; its output:"
      junit_output "$junit" "$name"
      echo "---- end of $name"
    done
  fi
  if [[ $result -ne 0 && ${#failed[@]} -eq 0 ]] && ! $verbose; then
    # ctest itself failed (no test to show): its last words say why.
    clear_progress
    tail -20 "$log"
  fi
  return "$result"
}

# A failed build's errors: ninja's from its first FAILED line on.
show_build_failure() {
  $verbose && return
  clear_progress
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log"
  else
    tail -40 "$log"
  fi
}

# ---- the modes ------------------------------------------------------------
# Each sets result_line and fails when the mode found a fault.

# The preset builds: default, clang, asan, tsan, release.
preset_mode() {
  local mode=$1 exclude=()
  if ! logged cmake --preset "$mode" -DZVCONF_WERROR=ON ||
    ! logged cmake --build --preset "$mode" -j "$jobs"; then
    show_build_failure
    result_line="BUILD FAILED"
    return 1
  fi
  # The installed-tests check reruns the whole suite one program at a time
  # and tests the install layout and its script, not the compiler: once, in
  # the default mode, is enough, and it alone takes as long as the rest.
  case $mode in
    default) ;;
    # Its preset chooses the concurrency tests, none of them installed.
    tsan) ;;
    # ctest (3.25) drops a test preset's own label filter, and the one given
    # here too, when both are there: release's exclusion of the valgrind
    # runs is given here with the other, and without the preset, which
    # holds nothing else.
    release)
      run_ctest "$mode" --test-dir "build/$mode" --output-on-failure \
        --timeout 300 -LE '^(installed|valgrind)$'
      return ;;
    *) exclude=(-LE '^installed$') ;;
  esac
  run_ctest "$mode" --preset "$mode" "${exclude[@]}"
}

# The library built with GLib's G_DISABLE_CHECKS. Some embedded builds
# compile GLib's g_return_if_fail checks out with it; the library's own
# argument checks must still refuse a null argument with GLib's critical.
# The library and the interface's tests only (no tool, benchmarks or
# examples), and those tests but the valgrind runs.
nochecks_mode() {
  local dir=build/nochecks
  if ! logged cmake --preset default -B "$dir" -DZVCONF_WERROR=ON \
    -DCMAKE_C_FLAGS=-DG_DISABLE_CHECKS -DCMAKE_CXX_FLAGS=-DG_DISABLE_CHECKS \
    -DZVCONF_BUILD_TOOLS=OFF -DZVCONF_BUILD_BENCH=OFF \
    -DZVCONF_BUILD_EXAMPLES=OFF ||
    ! logged cmake --build "$dir" -j "$jobs"; then
    show_build_failure
    result_line="BUILD FAILED"
    return 1
  fi
  run_ctest nochecks --test-dir "$dir" --output-on-failure --timeout 300 \
    -L '^api$' -LE '^(valgrind|slow)$'
}

# The libFuzzer target for a bounded number of executions, on a fresh copy
# of the seed corpus and with fixed seeds, so every run makes the same
# inputs and a clean checkout never fails by chance; random seeds and
# longer runs are scripts/fuzz.sh on its own.
fuzz_mode() {
  local corpus result=0 runs start
  corpus=$(mktemp -d)
  start=$(wc -l <"$log")
  for seed in 1 2; do
    ZVCONF_FUZZ_CORPUS="$corpus" logged bash scripts/fuzz.sh -seed="$seed" \
      -runs=10000 || { result=1; break; }
  done
  rm -rf "$corpus"
  runs=$(tail -n +"$((start + 1))" "$log" | grep -acE '^#[0-9]+[[:space:]]+DONE')
  if [[ $result -eq 0 ]]; then
    result_line="$runs fixed-seed runs of 10000 inputs done, no finding"
  else
    clear_progress
    $verbose || tail -40 "$log"
    result_line="FAILED (after $runs runs done)"
  fi
  return "$result"
}

# clang-tidy on the compile commands of the default build. clang parses what
# GCC compiles: GCC's own -f flags are taken out of a copy of the commands,
# and clang is told to ignore warning options it lacks.
tidy_mode() {
  local out result=0 files findings
  if ! logged cmake --preset default; then
    show_build_failure
    result_line="not run: the default build does not configure"
    return 1
  fi
  mkdir -p build/tidy
  sed -e 's/ -fno-gnu-unique//g' \
    build/default/compile_commands.json >build/tidy/compile_commands.json
  out=$logs/tidy.findings
  # Without colours (run-clang-tidy-14 always asks for them) and without
  # clang's counts of the warnings it suppressed in headers.
  run-clang-tidy-14 -p build/tidy -j "$jobs" -quiet \
    -extra-arg=-Wno-unknown-warning-option 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' | grep -v ' warnings\? generated\.$' >"$out" ||
    result=1
  cat "$out" >>"$log"
  $verbose && cat "$out"
  files=$(grep -c '^clang-tidy-14 ' "$out")
  findings=$(grep -cE '(warning|error):' "$out")
  if [[ $findings -gt 0 ]]; then result=1; fi
  if [[ $result -eq 0 ]]; then
    result_line="clean ($files files)"
  elif [[ $files -eq 0 ]]; then
    clear_progress
    $verbose || cat "$out"
    result_line="FAILED: clang-tidy checked no file"
  else
    clear_progress
    $verbose || grep -v '^clang-tidy-14 ' "$out"
    result_line="$findings findings in $files files"
  fi
  rm -f "$out"
  return "$result"
}
# ----------------------------------------------------------------------------

# valgrind, strace and GNU time: asked for (installed as root), and when
# they are still missing, the tests that need them say so in their skip
# reasons.
bash scripts/deps.sh memcheck trace measure >/dev/null 2>&1 || true

summaries=()
ran=0
failed_modes=0
for mode in "${modes[@]}"; do
  log=$logs/$mode.log
  : >"$log"
  $verbose && echo "== $mode =="
  why=$(missing_for "$mode")
  if [[ -n $why ]]; then
    line="$(printf '%-9s SKIPPED, not run: %s' "$mode:" "$why")"
    echo "$line" | tee -a "$log"
    summaries+=("$line")
    continue
  fi
  progress "$mode"
  start=$SECONDS
  result_line=
  ran=$((ran + 1))
  case $mode in
    nochecks) nochecks_mode ;;
    fuzz) fuzz_mode ;;
    tidy) tidy_mode ;;
    *) preset_mode "$mode" ;;
  esac
  status=$?
  verdict=ok
  if [[ $status -ne 0 ]]; then
    verdict=FAILED
    failed_modes=$((failed_modes + 1))
  fi
  line="$(printf '%-9s %s' "$mode:" "$verdict: $result_line ($((SECONDS - start)) s)")"
  clear_progress
  echo "$line"
  summaries+=("$line")
done

echo "== summary =="
printf '%s\n' "${summaries[@]}"
if [[ ${#skip_keys[@]} -gt 0 ]]; then
  echo "skipped tests (${#skip_keys[@]}), each with its reason and the modes that skipped it:"
  for key in "${skip_keys[@]}"; do
    echo "  ${key%%$'\t'*}: ${key#*$'\t'} [${skip_modes[$key]}]"
  done
fi
echo "full logs: $(printf "$logs/%s.log " "${modes[@]}" | sed 's/ $//')"
if [[ $failed_modes -gt 0 ]]; then
  echo "result: FAILED ($failed_modes of the $ran modes that ran failed)"
  exit 1
fi
if [[ $ran -eq 0 ]]; then
  echo "result: nothing tested, every mode was skipped"
  exit 77
fi
echo "result: ok (modes run and passed: $ran, skipped: $((${#modes[@]} - ran)))"
exit 0
