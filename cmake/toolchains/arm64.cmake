# Cross build for 64-bit ARM (Debian arm64):
#   cmake -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
# Needs crossbuild-essential-arm64 and the target's libraries
# (libglib2.0-dev:arm64, libgtest-dev:arm64 for the tests); qemu-user runs
# the tests (scripts/cross-test.sh arm64 installs all of it).
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZVCONF_CROSS_TRIPLET aarch64-linux-gnu)
set(ZVCONF_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
