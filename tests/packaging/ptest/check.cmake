# Installs the build into a staging directory (DESTDIR) the way a
# distribution or an image build does, the tests included, then runs the
# installed run-ptest: it must print exactly one result line per test case
# that the installed programs hold, none of them FAIL, and exit 0. Then once
# more with a tool that does not exist, which must come out as FAIL lines
# and a failing exit status.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPTEST_DIR=... -DPROGRAMS=...
#         [-DEMULATOR=...] [-DTOOL_BUILT=1] -P check.cmake
# SPDX-License-Identifier: MIT
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
foreach(var BUILD_DIR WORK_DIR PTEST_DIR PROGRAMS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check.cmake needs -D${var}=...")
  endif()
endforeach()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

include(${CMAKE_CURRENT_LIST_DIR}/../../support/run.cmake)

# The result lines of a run-ptest output, counted by kind.
function(count_results output prefix)
  string(REGEX MATCHALL "(PASS|FAIL|SKIP): [^\n]+" lines "${output}")
  foreach(kind PASS FAIL SKIP)
    set(matching ${lines})
    list(FILTER matching INCLUDE REGEX "^${kind}: ")
    list(LENGTH matching n)
    set(${prefix}_${kind} ${n} PARENT_SCOPE)
  endforeach()
  list(LENGTH lines n)
  set(${prefix}_ALL ${n} PARENT_SCOPE)
  list(REMOVE_DUPLICATES lines)
  list(LENGTH lines n)
  set(${prefix}_UNIQUE ${n} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
set(ENV{DESTDIR} ${root})
run(${CMAKE_COMMAND} --install ${BUILD_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component ptest)
set(ptest ${root}${PTEST_DIR})
if(NOT EXISTS ${ptest}/run-ptest)
  message(FATAL_ERROR "no run-ptest installed in ${ptest}")
endif()

# The cases the installed programs hold, by their own listing ("Suite." then
# one indented line per case), and the two plain programs.
set(expected 2)
foreach(program IN LISTS PROGRAMS)
  run(${emulator} ${ptest}/${program} --gtest_list_tests)
  string(REGEX MATCHALL "\n  [^\n]+" cases "\n${last_output}")
  list(LENGTH cases n)
  math(EXPR expected "${expected} + ${n}")
endforeach()

execute_process(COMMAND ${ptest}/run-ptest RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
count_results("${out}" all)
message(STATUS "run-ptest: ${all_PASS} PASS, ${all_SKIP} SKIP, "
               "${all_FAIL} FAIL of ${expected} cases")
if(NOT rc EQUAL 0 OR NOT all_FAIL EQUAL 0)
  message(FATAL_ERROR "run-ptest failed (${rc}):\n${out}")
endif()
if(NOT all_ALL EQUAL expected OR NOT all_UNIQUE EQUAL expected)
  message(FATAL_ERROR "run-ptest reported ${all_ALL} results "
                      "(${all_UNIQUE} different) for ${expected} cases:\n${out}")
endif()

# A broken install must show: without its tool, the tool's tests fail.
if(TOOL_BUILT AND "tool_test" IN_LIST PROGRAMS)
  set(ENV{ZVCONF_TEST_TOOL} ${WORK_DIR}/no-such-tool)
  execute_process(COMMAND ${ptest}/run-ptest tool_test RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  unset(ENV{ZVCONF_TEST_TOOL})
  count_results("${out}" broken)
  if(rc EQUAL 0 OR broken_FAIL EQUAL 0 OR NOT out MATCHES "FAIL: Tool\\.")
    message(FATAL_ERROR "run-ptest missed the missing tool (${rc}):\n${out}")
  endif()
  message(STATUS "without its tool: ${broken_FAIL} FAIL, exit status ${rc}")
endif()
