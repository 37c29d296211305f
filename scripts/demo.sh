#!/usr/bin/env bash
# Builds the library, the examples and the zvconf tool (preset dist, in
# build/dist) and runs the example on a copy of the sample settings file,
# printing each step and the file as saved; then runs its C++ twin
# (examples/demo.cpp, through zvconf.hpp) on a fresh copy and checks that it
# printed the same; then reads the saved file back with the tool.
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
build=build/dist
cmake --preset dist >/dev/null
cmake --build --preset dist --target zvconf_demo zvconf_demo_cxx zvconf_tool \
  >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.conf "$work/settings.conf"
echo "== sample settings file =="
cat "$work/settings.conf"
echo "== demo =="
"$build/examples/zvconf_demo" "$work/settings.conf"

# The twins run in directories of their own on the same relative name, so
# their output can be compared line for line.
root=$PWD
mkdir "$work/c" "$work/cxx"
cp examples/sample.conf "$work/c/settings.conf"
cp examples/sample.conf "$work/cxx/settings.conf"
(cd "$work/c" && "$root/$build/examples/zvconf_demo" settings.conf) \
  >"$work/c.out"
(cd "$work/cxx" && "$root/$build/examples/zvconf_demo_cxx" \
  settings.conf) >"$work/cxx.out"
echo "== demo in C++ (examples/demo.cpp) =="
if diff -u "$work/c.out" "$work/cxx.out"; then
  echo "the C++ demo printed exactly what the C demo printed"
else
  echo "the C++ demo differs from the C demo (diff above)" >&2
  exit 1
fi

echo "== the saved file through the tool ($build/tools/zvconf) =="
echo "\$ zvconf groups settings.conf"
"$build/tools/zvconf" groups "$work/settings.conf"
echo "\$ zvconf get settings.conf service Port"
"$build/tools/zvconf" get "$work/settings.conf" service Port
echo "The tool is $PWD/$build/tools/zvconf (zvconf --help, man $build/tools/zvconf.1)."
