# Cross build for 32-bit ARM with hardware floating point (Debian armhf):
#   cmake -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
# Needs crossbuild-essential-armhf and the target's libraries
# (libglib2.0-dev:armhf, libgtest-dev:armhf for the tests); qemu-user runs
# the tests (scripts/cross-test.sh armhf installs all of it).
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZVCONF_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZVCONF_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
