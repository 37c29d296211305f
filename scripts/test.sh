#!/usr/bin/env bash
# Builds the library and its tests and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build test
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
