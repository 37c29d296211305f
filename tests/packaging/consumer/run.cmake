# Installs the built library into a fresh prefix, then configures, builds and
# runs the consumer project against it twice: once finding zvconf through its
# CMake package, once through pkg-config. A plain compiler call with the
# flags pkg-config gives (what a Makefile does) is tried as well. Each way
# can find only the fresh copy, and each consumer shows that the library it
# loaded is the fresh one: a copy installed elsewhere (/usr/local, a
# package) never stands in for it.
# SPDX-License-Identifier: MIT
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=... -DC_COMPILER=...
#         -DCXX_COMPILER=... [-DEXPECT_TOOL=ON] [-DC_FLAGS=...]
#         [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...] [-DTOOLCHAIN_FILE=...]
#         [-DSYSROOT=...] [-DEMULATOR=...] [-DPKG_CONFIG_LIBDIR=...]
#         -DGLIB_PC_DIR=... -P run.cmake
# The compilers, flags, toolchain file and sysroot are those of the
# library's build (a sanitizer build needs its flags in its consumers too, a
# cross build its compilers). A cross build passes the emulator that runs the
# target's programs and the target's pkg-config directories; otherwise
# pkg-config looks only where GLib's own .pc file is (GLIB_PC_DIR), besides
# the fresh prefix.
foreach(var BUILD_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER GLIB_PC_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../support/run.cmake)

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(build_args -DCMAKE_C_COMPILER=${C_COMPILER}
               -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN_FILE)
  list(APPEND build_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(SYSROOT)
  list(APPEND build_args -DCMAKE_SYSROOT=${SYSROOT})
endif()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# The default component only: the library, its headers and the tool. The
# example's unit may be configured to an absolute directory (a package
# build's /lib/systemd/system), which --prefix does not move.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    --component Unspecified)

# The library directory below the prefix is whatever GNUInstallDirs chose.
file(GLOB_RECURSE pc_file ${prefix}/zvconf.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no zvconf.pc installed under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)

# The tool runs from the prefix as installed, finding its library without
# help, and its man page is in place.
if(EXPECT_TOOL)
  unset(ENV{LD_LIBRARY_PATH})
  run(${emulator} ${prefix}/bin/zvconf --version)
  if(NOT last_output MATCHES "^zvconf ")
    message(FATAL_ERROR "installed tool: ${last_output}")
  endif()
  file(GLOB_RECURSE man_page ${prefix}/zvconf.1)
  if(NOT man_page MATCHES "/man1/zvconf.1$")
    message(FATAL_ERROR "no man page zvconf.1 installed under ${prefix}")
  endif()
  message(STATUS "installed tool runs: ${last_output}")
endif()

set(ENV{LD_LIBRARY_PATH} ${lib_dir})
file(REAL_PATH ${lib_dir}/libzvconf.so fresh_library)

# A consumer ran well and loaded the fresh copy of the library.
function(check_consumer what)
  if(NOT last_output MATCHES "^ok\nlibrary ([^\n]+)")
    message(FATAL_ERROR "${what}: ${last_output}")
  endif()
  file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
  if(NOT loaded STREQUAL fresh_library)
    message(FATAL_ERROR "${what} loaded ${loaded}, not ${fresh_library}")
  endif()
endfunction()

# pkg-config finds the fresh .pc file first and GLib's where GLib is, and
# nothing from a user's or an old installation's directories. The fresh
# prefix lies in no sysroot, so none is put in front of its paths.
if(PKG_CONFIG_LIBDIR)
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}:${PKG_CONFIG_LIBDIR}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}:${GLIB_PC_DIR}")
endif()
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
run(pkg-config --variable=pcfiledir zvconf)
string(STRIP "${last_output}" found_pc_dir)
if(NOT found_pc_dir STREQUAL pc_dir)
  message(FATAL_ERROR "pkg-config finds zvconf in ${found_pc_dir}, not ${pc_dir}")
endif()

set(source_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(mode package pkg-config)
  set(build ${WORK_DIR}/build-${mode})
  if(mode STREQUAL "package")
    # The package directory itself, and no registry of other copies.
    set(find_args -Dzvconf_DIR=${lib_dir}/cmake/zvconf
                  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  else()
    # Only pkg-config's search path may lead to the installed files.
    set(find_args -DCMAKE_FIND_USE_CMAKE_PATH=OFF)
  endif()
  run(${CMAKE_COMMAND} -S ${source_dir} -B ${build} -G ${GENERATOR}
      -DZVCONF_FIND=${mode} ${find_args} ${build_args}
      "-DCMAKE_C_FLAGS=${C_FLAGS}"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  if(mode STREQUAL "package")
    file(STRINGS ${build}/CMakeCache.txt found_dir REGEX "^zvconf_DIR:")
    string(REGEX REPLACE "^[^=]*=" "" found_dir "${found_dir}")
    if(NOT found_dir STREQUAL "${lib_dir}/cmake/zvconf")
      message(FATAL_ERROR "the consumer found the package in ${found_dir}")
    endif()
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  foreach(program consumer_c consumer_cxx)
    run(${emulator} ${build}/${program} ${WORK_DIR})
    check_consumer("${program} (${mode})")
  endforeach()
  message(STATUS "consumer built and ran, zvconf found by ${mode}")
endforeach()

# pkg-config --cflags --libs, as a Makefile would use it.
run(pkg-config --cflags --libs zvconf)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${flags} ${LINKER_FLAGS}")
set(sysroot_flag "")
if(SYSROOT)
  set(sysroot_flag --sysroot=${SYSROOT})
endif()
run(${C_COMPILER} ${sysroot_flag} ${source_dir}/consumer.c
    -o ${WORK_DIR}/consumer_plain ${flags})
run(${emulator} ${WORK_DIR}/consumer_plain ${WORK_DIR})
check_consumer("plain compiler call")
message(STATUS "plain compiler call with pkg-config flags: ${last_output}")
