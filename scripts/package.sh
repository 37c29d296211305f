#!/usr/bin/env bash
# Builds the Debian packages (libzvconf, libzvconf-dev, zvconf-tools) from a
# copy of the checkout, runs the test suite inside the package build, and
# checks the packages with lintian. The .debs and the logs end up in
# build/packages/.
# With --install it then installs them, builds and runs the autopkgtest's
# consumer against them, and removes them again.
# Usage: scripts/package.sh [--install]
# DEB_BUILD_OPTIONS is passed on (e.g. DEB_BUILD_OPTIONS=nocheck).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

install=0
for arg in "$@"; do
  case "$arg" in
    --install) install=1 ;;
    *) echo "usage: scripts/package.sh [--install]" >&2; exit 2 ;;
  esac
done

# ---- build dependencies ----------------------------------------------------
# With nocheck the test suite is not built, and neither are its build
# dependencies needed (the nocheck build profile).
profiles=()
[[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] && profiles=(-Pnocheck)

# Installs the packages named, as root; otherwise prints the command to run
# and fails.
install_packages() {
  [[ $# -gt 0 ]] || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y --no-install-recommends $*" >&2
    exit 1
  fi
  echo "Installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  [[ -n ${apt_updated:-} ]] || apt-get update -qq
  apt_updated=1
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# The tools this script runs, then what debian/control asks for.
tools=()
for p in dpkg-dev debhelper lintian; do
  dpkg-query -W -f='${db:Status-Abbrev}\n' "$p" 2>/dev/null | grep -q '^ii' ||
    tools+=("$p")
done
install_packages "${tools[@]}"
# "...: Unmet build dependencies: a (>= 1) b | c" gives a b.
unmet=$(dpkg-checkbuilddeps "${profiles[@]}" 2>&1 |
  sed -n 's/.*Unmet build dependencies: //p' |
  sed -E 's/\([^)]*\)//g; s/\| *[^ |]+//g')
# shellcheck disable=SC2086 # one package name per word
install_packages $unmet

# ---- build -----------------------------------------------------------------
# dpkg-buildpackage writes its results next to the source tree, so the build
# runs on a copy in a directory of its own; the checkout stays as it is. The
# copy is readable by everyone: as root, tests that drop to another user run
# the built tool from it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
version=$(dpkg-parsechangelog -S Version)
source_copy=$work/zvconf-${version%-*}
mkdir "$source_copy"
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git \
  --exclude=./out -cf - . | tar -C "$source_copy" -xf -

parallel=4
[[ ${DEB_BUILD_OPTIONS:-} == *parallel=* ]] ||
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$parallel"
echo "== dpkg-buildpackage (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS) =="
out=$root/build/packages
rm -rf "$out"
mkdir -p "$out"
log=$out/build.log
start=$SECONDS
if ! (cd "$source_copy" && dpkg-buildpackage -us -uc -b "${profiles[@]}") >"$log" 2>&1; then
  tail -80 "$log"
  echo "package build failed (end of $log above)" >&2
  exit 1
fi
grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
echo "built in $((SECONDS - start)) s"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=$work/zvconf_${version}_${arch}.changes
cp "$changes" "$work"/*.deb "$work"/*.buildinfo "$out"/
changes=$out/${changes##*/}
ls -l "$out"

# ---- checks ----------------------------------------------------------------
# The layout the packages promise, checked on the .debs themselves.
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
deb() { echo "$out/$1_${version}_${arch}.deb"; }
contents() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | sed 's|^\./|/|'; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

contents libzvconf | grep -qx "$libdir/libzvconf.so" ||
  fail "libzvconf does not ship $libdir/libzvconf.so"
dev_files=$(contents libzvconf-dev)
! grep -q 'libzvconf\.so' <<<"$dev_files" ||
  fail "libzvconf-dev ships a libzvconf.so, which would conflict with libzvconf"
for file in "$libdir/pkgconfig/zvconf.pc" "$libdir/cmake/zvconf/zvconfConfig.cmake" \
  /usr/include/zvconf.h; do
  grep -qx "$file" <<<"$dev_files" || fail "libzvconf-dev does not ship $file"
done
unpacked=$work/unpacked
dpkg-deb -x "$(deb zvconf-tools)" "$unpacked"
dpkg-deb -x "$(deb libzvconf)" "$unpacked"
readelf -d "$unpacked$libdir/libzvconf.so" | grep -q 'SONAME.*\[libzvconf\.so\]' ||
  fail "the library's SONAME is not exactly libzvconf.so"
! readelf -d "$unpacked/usr/bin/zvconf" | grep -qE 'RUNPATH|RPATH' ||
  fail "the packaged tool has a RUNPATH or RPATH"
[[ $status -eq 0 ]] && echo "package contents: as promised"

# ---- lintian ---------------------------------------------------------------
# Errors and warnings fail the run; overridden tags are listed with their
# reasons in debian/*.lintian-overrides.
echo "== lintian =="
# (With --show-overrides lintian also fails on the overridden tags, so the
# run that decides and the run that shows them are two.)
lintian_log=$out/lintian.log
lintian --fail-on error,warning "$changes" >/dev/null 2>&1 || status=1
lintian --fail-on none --show-overrides "$changes" 2>&1 | tee "$lintian_log"
if [[ $status -ne 0 ]]; then
  echo "packages built, but checks failed (above)" >&2
  exit 1
fi
echo "lintian: no error, no warning"

# ---- install, consumer test, remove ----------------------------------------
if [[ $install -eq 1 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "--install needs root (it installs and removes the packages)" >&2
    exit 1
  fi
  echo "== install =="
  export DEBIAN_FRONTEND=noninteractive
  packages=(libzvconf libzvconf-dev zvconf-tools)
  remove() { dpkg --purge "${packages[@]}" >/dev/null; }
  apt-get install -y -qq --no-install-recommends \
    "$(deb libzvconf)" "$(deb libzvconf-dev)" "$(deb zvconf-tools)" \
    >/dev/null
  trap 'remove; rm -rf "$work"' EXIT
  dpkg-query -W "${packages[@]}"
  echo "== autopkgtest consumer (debian/tests/consumer) =="
  mkdir "$work/autopkgtest"
  (cd "$source_copy" && AUTOPKGTEST_TMP=$work/autopkgtest debian/tests/consumer)
  echo "== remove =="
  remove
  trap 'rm -rf "$work"' EXIT
  if dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
    grep -q '^ii'; then
    echo "packages still installed after removal" >&2
    exit 1
  fi
  echo "installed, tested and removed: ${packages[*]}"
fi
