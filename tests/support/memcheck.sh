#!/usr/bin/env bash
# Runs a test program under valgrind, or says SKIPPED and why (exit 77) when
# valgrind cannot run it here: a program or library built with a sanitizer
# that has its own shadow memory (flags a distribution passes in CFLAGS, say),
# or a valgrind that cannot start even a trivial program, before the run or
# (the C library upgraded under a running suite) by the time the run failed.
# SPDX-License-Identifier: MIT
# Usage: memcheck.sh VALGRIND PROBE [FILE...] -- VALGRIND-ARGUMENT... PROGRAM [ARG...]
#   PROBE: a trivial program, built like the tests, that does nothing.
#   FILE: the program and any library it loads, to look at beforehand.
set -uo pipefail

valgrind=$1
probe=$2
shift 2
files=()
while [[ $# -gt 0 && $1 != -- ]]; do
  files+=("$1")
  shift
done
shift

for file in "${files[@]}"; do
  runtime=$({
    readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(lib\(a\|t\|m\|hwa\|l\)san[^]]*\)\].*/\1/p'
    readelf -sW "$file" | grep -oE '\b__(asan|tsan|msan|hwasan|lsan)_init\b'
  } 2>/dev/null | head -1)
  if [[ -n $runtime ]]; then
    echo "SKIPPED: $file is built with a sanitizer ($runtime), whose shadow" \
      "memory valgrind cannot run"
    exit 77
  fi
done

# Valgrind's own start-up, on the trivial program: empty when it works, else
# the reason it gave.
startup_failure() {
  local out
  if out=$("$valgrind" -q --error-exitcode=1 "$probe" 2>&1); then
    return 1
  fi
  # Its first lines say why; the rest is a backtrace of valgrind itself.
  echo "$out" | head -5 | paste -sd ' '
}

if reason=$(startup_failure); then
  echo "SKIPPED: valgrind cannot start a trivial program ($probe) here:" \
    "$reason"
  exit 77
fi

"$valgrind" "$@"
status=$?
# A failure is the program's own unless valgrind has stopped being able to
# start anything meanwhile.
if [[ $status -ne 0 ]] && reason=$(startup_failure); then
  echo "SKIPPED: the run failed ($status) and valgrind no longer starts a" \
    "trivial program ($probe): $reason"
  exit 77
fi
exit "$status"
