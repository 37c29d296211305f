#!/usr/bin/env bash
# Builds the library and runs the example on a copy of the sample settings
# file, printing each step and the file as saved; then runs its C++ twin
# (examples/demo.cpp, through zvconf.hpp) on a fresh copy and checks that it
# printed the same.
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
cmake --preset release \
  -DZVCONF_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zvconf_demo zvconf_demo_cxx >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.conf "$work/settings.conf"
echo "== sample settings file =="
cat "$work/settings.conf"
echo "== demo =="
build/release/examples/zvconf_demo "$work/settings.conf"

# The twins run in directories of their own on the same relative name, so
# their output can be compared line for line.
root=$PWD
mkdir "$work/c" "$work/cxx"
cp examples/sample.conf "$work/c/settings.conf"
cp examples/sample.conf "$work/cxx/settings.conf"
(cd "$work/c" && "$root/build/release/examples/zvconf_demo" settings.conf) \
  >"$work/c.out"
(cd "$work/cxx" && "$root/build/release/examples/zvconf_demo_cxx" \
  settings.conf) >"$work/cxx.out"
echo "== demo in C++ (examples/demo.cpp) =="
if diff -u "$work/c.out" "$work/cxx.out"; then
  echo "the C++ demo printed exactly what the C demo printed"
else
  echo "the C++ demo differs from the C demo (diff above)" >&2
  exit 1
fi
