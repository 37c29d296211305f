#!/usr/bin/env bash
# The tool's put --stdin of one long value: wall time and peak memory
# (maximum resident set, GNU time's %M) of a put into a new file, and of a
# put of another value of the same size over it, each the median of RUNS.
#   tool_put.sh TOOL [MEGABYTES [RUNS [DIR]]]
# Prints one line per case; the smoke test runs it at 1 MB once.
# SPDX-License-Identifier: MIT
set -euo pipefail

tool=$1 megabytes=${2:-100} runs=${3:-5} dir=${4:-$(mktemp -d)}
read -r -a emulator <<<"${ZVCONF_TEST_EMULATOR:-}"
if [[ ! -x /usr/bin/time ]]; then
  echo "SKIPPED: GNU time (/usr/bin/time) is not installed"
  exit 77
fi
mkdir -p "$dir"
bytes=$((megabytes * 1000000))
# Base64 text: nothing for the escaping to do, one line.
head -c $((bytes * 3 / 4 + 3)) /dev/urandom | base64 -w 0 | head -c "$bytes" >"$dir/one"
{ printf 'x'; tail -c +2 "$dir/one"; } >"$dir/two"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() { # label, then the value files in turn
  local label=$1 times=() peaks=() i
  shift
  for ((i = 0; i < runs; i++)); do
    local value=$1
    [[ $label == new* ]] && rm -f "$dir/f.conf"
    [[ $label == over* && $((i % 2)) == 1 ]] && value=$2
    /usr/bin/time -f '%e %M' -o "$dir/time" \
      "${emulator[@]}" "$tool" put --stdin "$dir/f.conf" g k <"$value"
    read -r t m <"$dir/time"
    times+=("$t") peaks+=("$m")
  done
  printf '%-28s %6s s  %8s KB\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median)"
}

measure "new file, ${megabytes} MB" "$dir/one"
# Alternating values, so that every run changes the file.
measure "over ${megabytes} MB, another" "$dir/two" "$dir/one"
[[ $(stat -c %s "$dir/f.conf") -gt $bytes ]] || { echo "FAIL: the value was not saved" >&2; exit 1; }
