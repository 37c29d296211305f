#!/usr/bin/env bash
# Checks the example daemon as an install lays it out: the build's
# "example" component installed into a scratch prefix, then
#   verify: systemd-analyze verify finds nothing wrong in the installed
#           unit, whose ExecStart names the installed daemon;
#   recipe: the command the unit's comment gives admins works on the empty
#           file a fresh install starts from.
#   install_check.sh verify|recipe BUILD_DIR WORK_DIR [TOOL]
# SPDX-License-Identifier: MIT
set -euo pipefail

mode=$1 build=$2 work=$3 tool=${4:-}
read -r -a emulator <<<"${ZVCONF_TEST_EMULATOR:-}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [[ $mode == verify ]] && ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed"
  exit 77
fi
if [[ $mode == recipe && -z $tool ]]; then
  echo "SKIPPED: configured without the tool"
  exit 77
fi

# An absolute unit directory (a distribution's /lib/systemd/system) is not
# moved by --prefix: installing would write into the system itself.
if [[ ${ZVCONF_SYSTEMD_UNIT_DIR:-} == /* ]]; then
  echo "SKIPPED: the unit directory is configured absolute ($ZVCONF_SYSTEMD_UNIT_DIR), which an install into a scratch prefix cannot hold"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --component example --prefix "$prefix" >/dev/null
unit=$(find "$prefix" -name zvconf-daemon.service -type f)
[[ -n $unit ]] || fail "the install put no zvconf-daemon.service under $prefix"

case $mode in
verify)
  exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [[ -x $exec_start ]] || fail "ExecStart names $exec_start, which the install did not put there"
  [[ $exec_start == "$prefix"/* ]] || fail "ExecStart names $exec_start, outside the prefix installed to"
  systemd-analyze verify "$unit"
  ;;
recipe)
  # The comment's command, "zvconf VERB FILE ..." up to the "&&" that goes
  # on to the reload, run on a file as the daemon creates it on a fresh
  # state directory: empty.
  recipe=$(sed -n 's/^#   zvconf \(.*\) &&$/\1/p' "$unit")
  [[ -n $recipe ]] || fail "the unit's comment gives no zvconf command"
  read -r -a words <<<"$recipe"
  conf=$work/daemon.conf
  : >"$conf"
  words[1]=$conf
  "${emulator[@]}" "$tool" "${words[@]}" ||
    fail "the unit's recipe \"zvconf $recipe\" failed on a fresh install's empty file"
  value=$("${emulator[@]}" "$tool" get "$conf" "${words[2]}" "${words[3]}")
  [[ $value == "${words[4]}" ]] || fail "after the recipe, ${words[3]} is \"$value\""
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "PASS"
