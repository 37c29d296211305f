#!/usr/bin/env bash
# Builds the library and runs the example on a copy of the sample settings
# file, printing each step and the file as saved.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
cmake --preset release \
  -DZVCONF_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target zvconf_demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.conf "$work/settings.conf"
echo "== sample settings file =="
cat "$work/settings.conf"
echo "== demo =="
build/release/examples/zvconf_demo "$work/settings.conf"
