#!/usr/bin/env bash
# Checks the library's dynamic symbols: it exports exactly the functions the
# public header declares and the version script lists, nothing else, and no
# GNU unique symbol exists (one would pin the library in memory and stop
# dlclose from unloading it).
# Usage: check_exports.sh LIBRARY VERSION_SCRIPT HEADER
# SPDX-License-Identifier: MIT
set -euo pipefail

library=$1 map=$2 header=$3
status=0

declared=$(grep -oE '^ZVCONF_API[^(;]*\(' "$header" |
  sed -E 's/.*[ *]([A-Za-z_][A-Za-z0-9_]*)\($/\1/' | sort)
listed=$(sed -n '/global:/,/local:/p' "$map" |
  grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' \t;' | sort)
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
not_functions=$(nm -D --defined-only "$library" | awk '$(NF-1) != "T" { print $NF }')

if [[ "$declared" != "$listed" ]]; then
  echo "header and version script differ (< header, > version script):"
  diff <(echo "$declared") <(echo "$listed") || true
  status=1
fi
extra=$(comm -13 <(echo "$listed") <(echo "$exported"))
if [[ -n "$extra" ]]; then
  echo "exported but not part of the interface:"
  echo "$extra"
  status=1
fi
if [[ -n "$not_functions" ]]; then
  echo "exported symbols that are not functions:"
  echo "$not_functions"
  status=1
fi
unique=$(readelf -sW "$library" | grep -w UNIQUE || true)
if [[ -n "$unique" ]]; then
  echo "GNU unique symbols:"
  echo "$unique"
  status=1
fi

echo "exported ($(echo "$exported" | grep -c .) of $(echo "$listed" | grep -c .) listed):"
echo "$exported" | sed 's/^/  /'
missing=$(comm -23 <(echo "$listed") <(echo "$exported"))
if [[ -n "$missing" ]]; then
  echo "declared but not exported:"
  echo "$missing" | sed 's/^/  /'
  status=1
fi
exit $status
