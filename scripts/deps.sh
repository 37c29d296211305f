#!/usr/bin/env bash
# Installs the Debian packages the named jobs need, when any are missing.
# Usage: scripts/deps.sh JOB...
#   JOB: build, test (gtest, memcheck, trace and measure together, and the
#   benchmark library), gtest, memcheck (valgrind), trace (strace), measure
#   (GNU time), bench, fuzz, tidy, clang
# With everything installed it says nothing. Otherwise, as root it runs
# apt-get (updating the package lists only when they are missing or the
# install fails); as any other user it prints the one command to run and
# fails.
# SPDX-License-Identifier: MIT
set -euo pipefail

packages=()
for job in "$@"; do
  case "$job" in
    build) packages+=(g++ cmake ninja-build pkg-config libglib2.0-dev) ;;
    test) packages+=(googletest libgtest-dev valgrind libbenchmark-dev strace time) ;;
    gtest) packages+=(googletest libgtest-dev) ;;
    memcheck) packages+=(valgrind) ;;
    trace) packages+=(strace) ;;
    measure) packages+=(time) ;;
    bench) packages+=(libbenchmark-dev gnuplot-nox time) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    tidy) packages+=(clang-tidy-14) ;;
    clang) packages+=(clang-14) ;;
    *) echo "deps.sh: unknown job '$job'" >&2; exit 2 ;;
  esac
done

# Installed means installed for this machine's architecture (or for all):
# with foreign architectures enabled, dpkg keeps one status per
# architecture. A name may carry its architecture (libglib2.0-dev:armhf).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=$native statuses
  if [[ $1 == *:* ]]; then arch=${1#*:}; fi
  statuses=$(dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' \
    "$name" 2>/dev/null || true)
  grep -qxE "installed ($arch|all)" <<<"$statuses"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
# The package lists are fetched only when there are none yet, or when they
# are too old to install from.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  apt-get update -qq
fi
if ! apt_install; then
  apt-get update -qq
  apt_install
fi
