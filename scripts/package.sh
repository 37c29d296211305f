#!/usr/bin/env bash
# Builds the Debian packages (libzvconf, libzvconf-dev, zvconf-tools,
# zvconf-daemon-example) from a copy of the checkout, runs the test suite
# inside the package build, and checks the packages with lintian. The .debs and the logs end up in
# build/packages/.
# With --install it then installs them, builds and runs the autopkgtest's
# consumer against them, and removes them again. With --host-arch ARCH
# (e.g. armhf, arm64) it cross-builds the packages for ARCH instead, without
# running the tests (the cross and nocheck build profiles). With
# --build-user USER (as root) the package build runs as that unprivileged
# user, as Debian's build daemons run it; the tests that need root skip.
# Usage: scripts/package.sh [--install | --host-arch ARCH] [--build-user USER]
# DEB_BUILD_OPTIONS is passed on (e.g. DEB_BUILD_OPTIONS=nocheck).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: scripts/package.sh [--install | --host-arch ARCH] [--build-user USER]" >&2
  exit 2
}
install=0
host_arch=
build_user=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --install) install=1 ;;
    --host-arch)
      [[ $# -ge 2 && $2 =~ ^[a-z0-9-]+$ ]] || usage
      host_arch=$2
      shift
      ;;
    --build-user)
      [[ $# -ge 2 ]] || usage
      id -u "$2" >/dev/null 2>&1 || { echo "no user '$2'" >&2; exit 2; }
      build_user=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done
# The packages of another architecture cannot be tried on this machine.
[[ -z $host_arch || $install -eq 0 ]] || usage
if [[ -n $build_user && $(id -u) -ne 0 ]]; then
  echo "--build-user needs root; without it the build runs as you" >&2
  exit 2
fi

# ---- build dependencies ----------------------------------------------------
# With nocheck the test suite is not built, and neither are its build
# dependencies needed (the nocheck build profile). A cross build runs no
# tests. dpkg-checkbuilddeps, apt-get build-dep, dpkg-architecture and
# dpkg-buildpackage all take the same -a ARCH and -P PROFILES.
profiles=
[[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] && profiles=nocheck
arch_args=()
if [[ -n $host_arch ]]; then
  arch_args=(-a "$host_arch")
  profiles=cross,nocheck
  [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] ||
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
fi
dpkg_args=("${arch_args[@]}")
[[ -z $profiles ]] || dpkg_args+=("-P$profiles")

# Runs an apt-get (or dpkg) command that installs what is missing, as root;
# otherwise prints it and fails.
as_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages or architectures. Run:" >&2
    echo "  sudo $*" >&2
    exit 1
  fi
  echo "Running: $*"
  export DEBIAN_FRONTEND=noninteractive
  if [[ $1 == apt-get && -z ${apt_updated:-} ]]; then
    apt-get update -qq
    apt_updated=1
  fi
  "$@" >/dev/null
}

# The tools this script runs, then what debian/control asks for (apt reads
# it itself, architectures and profiles included).
tools=()
for p in dpkg-dev debhelper lintian ${host_arch:+crossbuild-essential-$host_arch}; do
  dpkg-query -W -f='${db:Status-Abbrev}\n' "$p" 2>/dev/null | grep -q '^ii' ||
    tools+=("$p")
done
if [[ -n $host_arch && $host_arch != "$(dpkg --print-architecture)" ]] &&
  ! dpkg --print-foreign-architectures | grep -qx "$host_arch"; then
  as_root dpkg --add-architecture "$host_arch"
fi
[[ ${#tools[@]} -eq 0 ]] ||
  as_root apt-get install -y -qq --no-install-recommends "${tools[@]}"
dpkg-checkbuilddeps "${dpkg_args[@]}" 2>/dev/null ||
  as_root apt-get build-dep -y -qq --no-install-recommends "${dpkg_args[@]}" ./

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
tar -C "$root" --exclude='./build*' --exclude=./.git \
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
build_as=()
if [[ -n $build_user ]]; then
  chown -R "$build_user" "$work"
  build_as=(runuser -u "$build_user" -- env HOME="$work")
  echo "building as $build_user"
fi
if ! (cd "$source_copy" &&
  "${build_as[@]}" dpkg-buildpackage -us -uc -b "${dpkg_args[@]}") >"$log" 2>&1; then
  tail -80 "$log"
  echo "package build failed (end of $log above)" >&2
  exit 1
fi
grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
# Tests that could not run here, each with the reason it gave: GoogleTest
# prints the reason on the line after "...: Skipped".
awk '/^[0-9]+: .*: Skipped$/ { n = $1; getline; if ($1 == n) reason[n] = substr($0, length(n) + 2) }
     /^[[:space:]]+[0-9]+ - .*\(Skipped\)$/ {
       sub(/^[[:space:]]+/, ""); sub(/ \(Skipped\)$/, ""); split($0, f, " ")
       print "skipped: " $0 (reason[f[1] ":"] != "" ? " (" reason[f[1] ":"] ")" : "")
     }' "$log"
echo "built in $((SECONDS - start)) s"

arch=$(dpkg-architecture "${arch_args[@]}" -qDEB_HOST_ARCH 2>/dev/null)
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
multiarch=$(dpkg-architecture "${arch_args[@]}" -qDEB_HOST_MULTIARCH 2>/dev/null)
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
