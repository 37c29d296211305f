#!/usr/bin/env bash
# Runs a test program under valgrind, or says SKIPPED and why (exit 77) when
# valgrind cannot run it here: a program or library built with a sanitizer
# that has its own shadow memory (flags a distribution passes in CFLAGS, say),
# or a valgrind that cannot start at all.
# SPDX-License-Identifier: MIT
# Usage: memcheck.sh VALGRIND [FILE...] -- VALGRIND-ARGUMENT... PROGRAM [ARG...]
#   FILE: the program and any library it loads, to look at beforehand.
set -uo pipefail

valgrind=$1
shift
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

if ! probe=$("$valgrind" -q --error-exitcode=1 /bin/true 2>&1); then
  echo "SKIPPED: valgrind cannot run programs here: $probe"
  exit 77
fi

exec "$valgrind" "$@"
