# Checks how zvconf behaves as somebody else's build: embedded with
# add_subdirectory it builds only the library, registers none of its own
# tests and passes no -Werror; configured on its own on a machine without
# GoogleTest or Google Benchmark it leaves that part out with a message, or
# stops when the part was asked for.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DC_COMPILER=...
#         -DCXX_COMPILER=... [-DTOOLCHAIN_FILE=...] -P run.cmake
# SPDX-License-Identifier: MIT
foreach(var SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(common -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
           -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN_FILE)
  list(APPEND common -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()

function(run out_rc out_text)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text
                  ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# ---- Embedded with add_subdirectory ----------------------------------------
set(build ${WORK_DIR}/embedded)
run(rc out ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} ${common}
    -DZVCONF_SOURCE_DIR=${SOURCE_DIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding project does not configure:\n${out}")
endif()
run(rc out ${CMAKE_COMMAND} --build ${build} -j 2)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding project does not build:\n${out}")
endif()

set(faults "")
if(NOT EXISTS ${build}/zvconf/libzvconf.so)
  string(APPEND faults "\n  no libzvconf.so built")
endif()
foreach(part tests bench examples tools fuzz)
  if(EXISTS ${build}/zvconf/${part})
    string(APPEND faults "\n  zvconf's ${part}/ was configured")
  endif()
endforeach()
run(rc listed ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listed}")
if(NOT tests MATCHES "^Test +#1: parent_service$")
  list(LENGTH tests count)
  list(SUBLIST tests 0 3 first)
  string(APPEND faults "\n  ${count} tests registered, not only the parent's "
                       "own: ${first}...")
endif()
# A packager's flags decide about warnings: no -Werror unless asked for.
if(EXISTS ${build}/compile_commands.json)
  file(READ ${build}/compile_commands.json commands)
  if(NOT commands MATCHES "-Wall -Wextra")
    string(APPEND faults "\n  zvconf's sources built without -Wall -Wextra")
  endif()
  # -Werror=format-security and the like come with Debian's own flags and
  # make only that one warning an error.
  if(commands MATCHES "-Werror([^=]|$)")
    string(APPEND faults "\n  -Werror given without ZVCONF_WERROR")
  endif()
elseif(GENERATOR MATCHES "Ninja|Makefiles")
  string(APPEND faults "\n  no compile_commands.json to check the flags")
endif()
if(faults)
  message(FATAL_ERROR "zvconf embedded with add_subdirectory:${faults}")
endif()
message(STATUS "embedded: only libzvconf.so built, only the parent's test "
               "registered, no -Werror")

# ---- On its own, with a framework missing ----------------------------------
# name | arguments | configures | what it says
set(cases
  "no GoogleTest, tests by default|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZVCONF_BUILD_BENCH=OFF|1|GoogleTest \\(libgtest-dev\\) not found: ZVCONF_BUILD_TESTS is OFF"
  "no GoogleTest, tests asked for|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZVCONF_BUILD_TESTS=ON|0|ZVCONF_BUILD_TESTS is ON but GoogleTest \\(libgtest-dev\\) was not"
  "no Google Benchmark, benchmarks by default|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DZVCONF_BUILD_TESTS=OFF|1|Google Benchmark \\(libbenchmark-dev\\) not found: ZVCONF_BUILD_BENCH is OFF"
  "no Google Benchmark, benchmarks asked for|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DZVCONF_BUILD_BENCH=ON|0|ZVCONF_BUILD_BENCH is ON but Google Benchmark \\(libbenchmark-dev\\) was not"
  "no Google Benchmark, benchmarks turned off|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DZVCONF_BUILD_BENCH=OFF -DZVCONF_BUILD_TESTS=OFF|1|Generating done")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 configures)
  list(GET fields 3 expected)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  math(EXPR index "${index} + 1")
  set(build ${WORK_DIR}/alone-${index})
  run(rc out ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${common}
      ${arguments})
  if(rc EQUAL 0)
    set(configured 1)
  else()
    set(configured 0)
  endif()
  if(NOT configured EQUAL configures OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${name}: configure result ${rc}, expected "
                        "${configures} and \"${expected}\":\n${out}")
  endif()
  if(configured AND name MATCHES "GoogleTest" AND EXISTS ${build}/tests)
    message(FATAL_ERROR "${name}: the tests were configured all the same")
  endif()
  message(STATUS "${name}: as expected")
endforeach()
