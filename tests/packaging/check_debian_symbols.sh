#!/usr/bin/env bash
# Checks that the Debian symbols file lists exactly the functions of the
# version script, so that adding or removing an exported function shows up
# here and not only when the packages are built.
# Usage: check_debian_symbols.sh VERSION_SCRIPT SYMBOLS_FILE
# SPDX-License-Identifier: MIT
set -euo pipefail

map=$1 symbols=$2
if [[ ! -f "$symbols" ]]; then
  echo "SKIPPED: no Debian symbols file at $symbols"
  exit 0
fi

listed=$(sed -n '/global:/,/local:/p' "$map" |
  grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' \t;' | sort)
packaged=$(sed -nE 's/^ ([A-Za-z_][A-Za-z0-9_]*)@Base .*/\1/p' "$symbols" | sort)

if [[ "$listed" != "$packaged" ]]; then
  echo "version script and Debian symbols file differ (< version script, > symbols file):"
  diff <(echo "$listed") <(echo "$packaged") || true
  exit 1
fi
echo "the Debian symbols file lists the $(echo "$listed" | grep -c .) exported functions"
