#!/usr/bin/env bash
# Cross-builds zvconf for a Debian ARM target and runs its test suite under
# qemu user-mode emulation (ctest through CMAKE_CROSSCOMPILING_EMULATOR).
# Then the way Yocto and Buildroot ship it: a staged install into a sysroot
# (DESTDIR), whose pkg-config file and CMake package must hold no build
# path; the consumer project cross-built against that sysroot, once through
# pkg-config (PKG_CONFIG_SYSROOT_DIR) and once through the CMake package, and
# run; and the installed tests run from the sysroot with run-ptest.
# Usage: scripts/cross-test.sh [--verbose] armhf|arm64
# As root it installs what it needs (the target architecture in dpkg, the
# cross compilers, the target's GLib and GoogleTest, qemu-user); otherwise it
# prints the commands to run, says SKIPPED and exits 77.
# Quiet as scripts/test.sh is: a line per step, a failing test's output in
# full, every skipped test with its reason, and the full log in
# build/test-logs/cross-<arch>.log; --verbose prints everything.
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

arch=
verbose=false
for arg in "$@"; do
  case $arg in
    -v | --verbose) verbose=true ;;
    *) arch=$arg ;;
  esac
done
case $arch in
  armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
  arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  *) echo "usage: scripts/cross-test.sh [--verbose] armhf|arm64" >&2; exit 2 ;;
esac

# shellcheck source=scripts/junit.sh
source scripts/junit.sh
mkdir -p build/test-logs
full_log=build/test-logs/cross-$arch.log
: >"$full_log"
# A command's output in the log, and on the terminal too with --verbose.
logged() {
  if $verbose; then
    "$@" 2>&1 | tee -a "$full_log"
  else
    "$@" >>"$full_log" 2>&1
  fi
}
# What a failed step printed last, unless it was printed already.
show_failure() {
  $verbose && return
  if grep -q '^FAILED: ' "$full_log"; then
    sed -n '/^FAILED: /,$p' "$full_log"
  else
    tail -40 "$full_log"
  fi
}

if ! out=$(bash scripts/deps.sh build 2>&1); then
  echo "$out" >&2
  echo "SKIPPED: the build's packages are missing"
  exit 77
fi

# ---- the target's packages ------------------------------------------------
packages=("crossbuild-essential-$arch" qemu-user "libc6:$arch"
  "libstdc++6:$arch" "libglib2.0-dev:$arch" "libgtest-dev:$arch")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null |
    grep -qx 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  add_arch=true
  dpkg --print-foreign-architectures | grep -qx "$arch" && add_arch=false
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Run:" >&2
    if $add_arch; then echo "  sudo dpkg --add-architecture $arch" >&2; fi
    echo "  sudo apt-get update" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    echo "SKIPPED: the $arch cross build's packages are missing"
    exit 77
  fi
  echo "Installing: ${missing[*]}"
  if $add_arch; then dpkg --add-architecture "$arch"; fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
# ---------------------------------------------------------------------------

jobs=$(nproc)
[[ $jobs -le 4 ]] || jobs=4
root=$PWD
build=$root/build/cross-$arch
junit=build/test-logs/cross-$arch.junit.xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS

echo "== $arch: build =="
# The prefix is given when configuring: it chooses the library directory
# (the multiarch one below /usr).
if ! logged cmake -G Ninja -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_INSTALL_PREFIX=/usr \
  -DZVCONF_WERROR=ON -DZVCONF_BUILD_BENCH=OFF -DZVCONF_INSTALL_TESTS=ON ||
  ! logged cmake --build "$build" -j "$jobs"; then
  show_failure
  echo "== $arch: summary =="
  echo "build: FAILED (log: $full_log)"
  exit 1
fi

echo "== $arch: tests under $qemu =="
# The installed-tests rerun is left out: run-ptest runs from the sysroot
# below.
suite_status=0
rm -f "$junit"
marker=$(wc -l <"$full_log")
logged ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 \
  -LE '^installed$' --output-junit "$root/$junit" || suite_status=1
suite=$(tail -n +"$((marker + 1))" "$full_log" | grep -E 'tests passed' || echo 'no ctest summary')
skips=()
while IFS=$'\t' read -r kind name reason; do
  if [[ $kind == skip ]]; then
    skips+=("$name: $reason")
  elif ! $verbose; then
    echo "---- $name failed; its output:"
    junit_output "$junit" "$name"
    echo "---- end of $name"
  fi
done < <([[ -s $junit ]] && junit_results "$junit")
suite_time=$((SECONDS - start))

echo "== $arch: staged install and consumer =="
sysroot=$build/sysroot
rm -rf "$sysroot"
logged env DESTDIR="$sysroot" cmake --install "$build"
pc=$(find "$sysroot" -name zvconf.pc)
package=$(find "$sysroot" -name zvconfConfig.cmake -printf '%h\n')
if [[ -z $pc || -z $package ]]; then
  echo "no zvconf.pc or CMake package in the staged install" >&2
  exit 1
fi
if grep -rnF "$root" "$pc" "$package"; then
  echo "the installed pkg-config file or CMake package holds build paths" >&2
  exit 1
fi
libdir=$(dirname "$(dirname "$pc")")

# A sysroot also holds what zvconf needs from the target: here links to
# Debian's multiarch copy of GLib and its dependencies.
mkdir -p "$sysroot/usr/lib/$triplet" "$sysroot/usr/include"
cp -rsn "/usr/lib/$triplet/." "$sysroot/usr/lib/$triplet/"
ln -sfn /usr/include/glib-2.0 "$sysroot/usr/include/glib-2.0"
export PKG_CONFIG_SYSROOT_DIR=$sysroot
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig:$sysroot/usr/lib/$triplet/pkgconfig:$sysroot/usr/share/pkgconfig
echo "pkg-config: $(pkg-config --cflags --libs zvconf)" >>"$full_log"

for mode in pkg-config package; do
  consumer=$build/consumer-$mode
  rm -rf "$consumer"
  find_args=()
  if [[ $mode == package ]]; then
    find_args=(-DCMAKE_FIND_ROOT_PATH="$sysroot"
      -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY)
  fi
  cmake -G Ninja -S tests/packaging/consumer -B "$consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" \
    -DZVCONF_FIND="$mode" "${find_args[@]}" >/dev/null
  cmake --build "$consumer" >/dev/null
  # It must have used the staged copy, the only one there is for the target.
  grep -q "$sysroot" "$consumer/build.ninja" || {
    echo "consumer ($mode) not built against $sysroot" >&2
    exit 1
  }
  # Each consumer says "ok", then which library it loaded: the staged one.
  expected=$(printf 'ok\nlibrary %s' "$(realpath "$libdir/libzvconf.so")")
  for program in consumer_c consumer_cxx; do
    out=$(LD_LIBRARY_PATH=$libdir "$qemu" "$consumer/$program" "$work")
    [[ $out == "$expected" ]] || {
      echo "$program ($mode): $out" >&2
      exit 1
    }
  done
  echo "consumer cross-built against the sysroot through $mode: runs"
done

echo "== $arch: installed tests (run-ptest under $qemu) =="
run_ptest=$(find "$sysroot" -name run-ptest)
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
ptest_status=0
ptest_log=$work/ptest.log
ZVCONF_TEST_EMULATOR=$qemu "$run_ptest" >"$ptest_log" 2>&1 || ptest_status=$?
cat "$ptest_log" >>"$full_log"
if $verbose; then
  cat "$ptest_log"
else
  # Its failures and what it says besides its PASS and SKIP lines.
  grep -v -E '^(PASS|SKIP): ' "$ptest_log" || true
fi
ptest="$(grep -c '^PASS: ' "$ptest_log" || true) PASS, $(grep -c '^SKIP: ' "$ptest_log" || true) SKIP, $(grep -c '^FAIL: ' "$ptest_log" || true) FAIL"

echo "== $arch: summary =="
echo "suite: $suite, ${#skips[@]} skipped, ${suite_time} s to build and run"
# Under the emulator whole kinds of test skip for one reason: each reason
# once, with its count; the tests by name are in the log.
if [[ ${#skips[@]} -gt 0 ]]; then
  printf '  skipped %s\n' "${skips[@]}" >>"$full_log"
  printf '%s\n' "${skips[@]}" | sed 's/^[^:]*: //' | sort | uniq -c |
    sort -rn | sed 's/^ *\([0-9]*\) /  skipped \1: /'
fi
echo "run-ptest from the sysroot: $ptest"
echo "total: $((SECONDS - start)) s; full log: $full_log"
[[ $suite_status -eq 0 ]] || exit 1
exit "$ptest_status"
