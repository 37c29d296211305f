#!/usr/bin/env bash
# Runs the example daemon against an admin who changes its file with the
# zvconf tool: a change followed by SIGHUP is acknowledged, a change made
# without one survives the daemon's own save, a save waits for an admin's
# lock on the file, and a file broken on disk is neither taken nor saved
# over. Every step waits for the daemon's line; the only time limit is the
# one that catches a daemon that hangs.
#   daemon_test.sh DAEMON TOOL WORK_DIR
# ZVCONF_TEST_EMULATOR, when set, runs both programs (a cross build).
# SPDX-License-Identifier: MIT
set -euo pipefail

daemon=$1 tool=$2 work=$3
read -r -a emulator <<<"${ZVCONF_TEST_EMULATOR:-}"
if ! command -v flock >/dev/null; then
  echo "SKIPPED: flock(1) (util-linux) is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
conf=$work/daemon.conf
printf '# Written by hand.\n[daemon]\nGreeting=hello\nGeneration=0\n' >"$conf"

mkfifo "$work/out"
"${emulator[@]}" "$daemon" "$conf" >"$work/out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
exec 3<"$work/out"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The daemon's next line must be exactly $1. A daemon that died ends the
# read at once; the 120 s only stop one that hangs.
expect() {
  local line
  IFS= read -r -t 120 -u 3 line || fail "no line from the daemon; expected \"$1\""
  [[ "$line" == "$1" ]] || fail "the daemon said \"$line\"; expected \"$1\""
  echo "daemon: $line"
}

zvconf() {
  "${emulator[@]}" "$tool" "$@"
}

# The file's value of [daemon] $1 must be $2.
expect_value() {
  local value
  value=$(zvconf get "$conf" daemon "$1") || fail "zvconf get $1 failed"
  [[ "$value" == "$2" ]] || fail "[daemon] $1 is \"$value\" in the file; expected \"$2\""
}

expect "ready: Greeting=hello Generation=0"

echo "admin: zvconf set ... Greeting && kill -HUP"
zvconf set "$conf" daemon Greeting "hi from the admin" && kill -HUP "$pid"
expect "reloaded: Greeting=hi from the admin Generation=0"

# The admin forgets the reload this time, and changes a key the daemon
# itself writes: the daemon's save must start from the file, not from what
# it held.
echo "admin: zvconf put ... Motd; zvconf set ... Generation (no SIGHUP)"
zvconf put "$conf" daemon Motd "back at six"
zvconf set "$conf" daemon Generation 10
kill -USR1 "$pid"
expect "saved: Greeting=hi from the admin Generation=11"
expect_value Greeting "hi from the admin"
expect_value Motd "back at six"
expect_value Generation 11

# An admin's run holds the file's lock (here flock(1) on the file, as the
# tool holds it) and saves under it: the daemon's own save waits for the
# lock and then starts from what that run saved.
echo "admin: holds the lock, saves Greeting, then lets go"
exec 4<"$conf"
flock -x 4
kill -USR1 "$pid"
expect "save postponed: $conf is locked by another process"
sed 's/^Greeting=.*/Greeting=changed under the lock/' "$conf" >"$conf.new"
mv "$conf.new" "$conf"
exec 4<&-
expect "saved: Greeting=changed under the lock Generation=12"
expect_value Generation 12

# An edit left half-done: the daemon keeps what it held, and does not save
# over the file.
echo "admin: a file that does not parse, then kill -HUP"
printf '[daemon\nGreeting=half\n' >"$conf"
cp "$conf" "$work/broken"
kill -HUP "$pid"
expect "reload failed: keeping the settings held before"
kill -USR1 "$pid"
expect "not saved: $conf could not be reloaded"
cmp "$conf" "$work/broken" || fail "the daemon changed a file it could not read"

kill -TERM "$pid"
expect "stopping"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "the daemon exited with $status"
exec 3<&-

# A first start, on a state directory without the file: the daemon creates
# it, and its first save writes the group and key it did not find.
echo "a first start without the file"
conf=$work/fresh.conf
rm -f "$work/out"
mkfifo "$work/out"
"${emulator[@]}" "$daemon" "$conf" >"$work/out" &
pid=$!
exec 3<"$work/out"
expect "ready: Greeting=hello Generation=0"
kill -USR1 "$pid"
expect "saved: Greeting=hello Generation=1"
expect_value Generation 1
kill -TERM "$pid"
expect "stopping"
wait "$pid"
trap - EXIT
echo "PASS"
