#!/usr/bin/env bash
# Builds the libFuzzer target (clang, AddressSanitizer and UBSan) and runs it
# on the seed corpus in fuzz/corpus. New inputs are kept in build/fuzz-corpus
# (or $ZVCONF_FUZZ_CORPUS), so a longer run builds on the earlier ones; an
# input that fails is written to build/fuzz-artifacts and the run fails.
# Usage: scripts/fuzz.sh [libFuzzer option]...
#   scripts/fuzz.sh                      ten minutes (-max_total_time=600)
#   scripts/fuzz.sh -runs=20000          a bounded number of executions
#   scripts/fuzz.sh -max_total_time=3600 -jobs=4 -workers=4
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

options=("$@")
[[ ${#options[@]} -gt 0 ]] || options=(-max_total_time=600)
corpus=${ZVCONF_FUZZ_CORPUS:-build/fuzz-corpus}
mkdir -p "$corpus" build/fuzz-artifacts
# The first directory receives new inputs; fuzz/corpus is only read.
build/fuzz/fuzz/zvconf_fuzz -artifact_prefix=build/fuzz-artifacts/ \
  -print_final_stats=1 "${options[@]}" "$corpus" fuzz/corpus
