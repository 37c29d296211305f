#!/usr/bin/env bash
# Checks the example daemon's systemd unit: systemd finds nothing wrong in
# it (pointed at the built daemon), its reload sends SIGHUP, and its
# exposure as systemd-analyze rates it stays at 1.0 or below ("SAFE").
#   unit_check.sh UNIT DAEMON WORK_DIR
# SPDX-License-Identifier: MIT
set -euo pipefail

unit=$1 daemon=$2 work=$3
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
name=$(basename "$unit" .in)
sed "s|^ExecStart=[^ ]*|ExecStart=$daemon|" "$unit" >"$work/$name"

grep -qx 'ExecReload=kill -HUP $MAINPID' "$work/$name" || {
  echo "FAIL: the unit's reload does not send SIGHUP to the daemon" >&2
  exit 1
}
systemd-analyze verify "$work/$name"
# The threshold is on systemd-analyze's scale of 0 to 100: 10 is the 1.0
# it prints.
systemd-analyze security --offline=true --threshold=10 "$work/$name" |
  tail -n 1
echo "PASS"
