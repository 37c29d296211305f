# Shared part of the Debian cross toolchains: Debian's cross compilers for
# ZVCONF_CROSS_TRIPLET, the target's libraries from the multiarch directories
# (/usr/lib/<triplet>, installed as libfoo-dev:ARCH), and the user-mode
# emulator that runs the target's programs for ctest and test discovery.
# Included by armhf.cmake and arm64.cmake, which name the target.
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZVCONF_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZVCONF_CROSS_TRIPLET}-g++)
# find_package and find_library look in /usr/lib/<triplet> first, where the
# target's GoogleTest and GLib live; host libraries sit in another triplet's
# directory and are never picked.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZVCONF_CROSS_TRIPLET})

# pkg-config reads only the target's .pc files. A caller that stages its own
# sysroot (PKG_CONFIG_LIBDIR with PKG_CONFIG_SYSROOT_DIR) keeps its setting.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR}
      "/usr/lib/${ZVCONF_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
endif()

# Programs used while building (the compilers' helpers, pkg-config) are the
# host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# No -L: the emulator then loads the target's programs with the multiarch
# loader (/lib/ld-linux-*.so.*, from libc6:ARCH), which matches the multiarch
# libc the programs find. Pointing -L at the cross compiler's own copy of libc
# mixes two loaders and libcs, and threaded programs crash.
find_program(ZVCONF_CROSS_EMULATOR ${ZVCONF_CROSS_QEMU})
if(ZVCONF_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVCONF_CROSS_EMULATOR})
endif()
