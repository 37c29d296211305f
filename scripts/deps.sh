#!/usr/bin/env bash
# Installs the Debian packages the named jobs need, when any are missing.
# Usage: scripts/deps.sh JOB...   (JOB: build, test, bench, fuzz)
# As root it runs apt-get; otherwise it prints the one command to run and
# fails.
# SPDX-License-Identifier: MIT
set -euo pipefail

packages=()
for job in "$@"; do
  case "$job" in
    build) packages+=(g++ cmake ninja-build pkg-config libglib2.0-dev) ;;
    test) packages+=(googletest libgtest-dev valgrind libbenchmark-dev strace) ;;
    bench) packages+=(libbenchmark-dev gnuplot-nox) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "deps.sh: unknown job '$job'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
