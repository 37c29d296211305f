#!/usr/bin/env bash
# Checks that the library carries no C++ runtime: neither libstdc++ nor
# libgcc_s among its NEEDED libraries, and no runtime symbol (operator new
# and delete, the ABI's __cxa_* calls, std:: functions of the runtime such as
# its __throw_* helpers, the exception personality) in it, undefined or
# defined. A C program that links the library then loads GLib and libc only.
# Usage: check_runtime.sh LIBRARY LIBSTDCXX
#   LIBSTDCXX: the C++ runtime the compiler links. A std:: function the
#   library defines counts when the runtime defines it too (a static link of
#   the runtime leaves no NEEDED entry and only local symbols); others are
#   instantiations of header templates, code of the library's own.
# SPDX-License-Identifier: MIT
set -euo pipefail

library=$1 runtime=$2
status=0

needed=$(readelf -dW "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED:"
echo "$needed" | sed 's/^/  /'
if grep -qE '^lib(stdc\+\+|gcc_s)\.' <<<"$needed"; then
  echo "the C++ runtime is among the NEEDED libraries"
  status=1
fi

if [[ ! -r "$runtime" ]]; then
  echo "SKIPPED: no C++ runtime at '$runtime' to compare std:: symbols with"
  exit 77
fi
runtime_std=$(nm -D --defined-only "$runtime" | awk '{ print $NF }' |
  sed 's/@.*//' | grep '^_ZSt' | sort -u)

# Type and name of every symbol: the dynamic table as the loader sees it,
# with versions, and the full table where the file still has one.
symbols=$({ nm -D "$library"; nm "$library" 2>/dev/null || true; } |
  awk 'NF >= 2 { print $(NF-1), $NF }' | sort -u)
found=$(awk -v std="$runtime_std" '
  BEGIN { n = split(std, list, "\n"); for (i = 1; i <= n; i++) own[list[i]] = 1 }
  {
    type = $1; name = $2; bare = name; sub(/@.*/, "", bare)
    if (bare !~ /^(_Znw|_Zna|_Zdl|_Zda|__cxa_|_ZSt|__gxx_personality)/) next
    undefined = type == "U" || type == "w" || type == "v"
    # The C library s own: every shared object GCC links refers to
    # __cxa_finalize, for its destructors.
    if (undefined && bare ~ /^__cxa_(finalize|atexit|thread_atexit_impl)$/ &&
        (name ~ /@GLIBC_/ || name == bare)) next
    if (!undefined && bare ~ /^_ZSt/ && !(bare in own)) next
    print type, name
  }' <<<"$symbols")
if [[ -n "$found" ]]; then
  echo "C++ runtime symbols:"
  echo "$found" | sed 's/^/  /'
  status=1
else
  echo "no C++ runtime symbols"
fi
exit $status
