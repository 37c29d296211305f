# Installs the built library into a fresh prefix, then configures, builds and
# runs the consumer project against it twice: once finding zvconf through its
# CMake package, once through pkg-config. A plain compiler call with the
# flags pkg-config gives (what a Makefile does) is tried as well.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=... -DC_COMPILER=...
# SPDX-License-Identifier: MIT
#         [-DEXPECT_TOOL=ON] [-DC_FLAGS=...] [-DCXX_FLAGS=...]
#         [-DLINKER_FLAGS=...] [-DTOOLCHAIN_FILE=... -DEMULATOR=...
#         -DPKG_CONFIG_LIBDIR=...] -P run.cmake
# The flags are those of the library's build (a sanitizer build needs them
# in its consumers too). A cross build passes its toolchain file, the
# emulator that runs the target's programs, and the target's pkg-config
# directories.
foreach(var BUILD_DIR WORK_DIR GENERATOR C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(cross_args "")
if(TOOLCHAIN_FILE)
  set(cross_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(PKG_CONFIG_LIBDIR)
  set(ENV{PKG_CONFIG_LIBDIR} ${PKG_CONFIG_LIBDIR})
endif()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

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

set(source_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(mode package pkg-config)
  set(build ${WORK_DIR}/build-${mode})
  if(mode STREQUAL "package")
    set(find_args -DCMAKE_PREFIX_PATH=${prefix})
    unset(ENV{PKG_CONFIG_PATH})
  else()
    # Only pkg-config's own search path may lead to the installed files.
    set(find_args -DCMAKE_FIND_USE_CMAKE_PATH=OFF)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  endif()
  run(${CMAKE_COMMAND} -S ${source_dir} -B ${build} -G ${GENERATOR}
      -DZVCONF_FIND=${mode} ${find_args} ${cross_args}
      "-DCMAKE_C_FLAGS=${C_FLAGS}"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  foreach(program consumer_c consumer_cxx)
    run(${emulator} ${build}/${program} ${WORK_DIR})
    if(NOT last_output MATCHES "^ok")
      message(FATAL_ERROR "${program} (${mode}): ${last_output}")
    endif()
  endforeach()
  message(STATUS "consumer built and ran, zvconf found by ${mode}")
endforeach()

# pkg-config --cflags --libs, as a Makefile would use it.
run(pkg-config --cflags --libs zvconf)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${flags} ${LINKER_FLAGS}")
run(${C_COMPILER} ${source_dir}/consumer.c -o ${WORK_DIR}/consumer_plain
    ${flags})
run(${emulator} ${WORK_DIR}/consumer_plain ${WORK_DIR})
message(STATUS "plain compiler call with pkg-config flags: ${last_output}")
