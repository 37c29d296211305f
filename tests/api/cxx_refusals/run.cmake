# Compiles what zvconf.hpp must refuse and checks that the compiler refuses
# it with the expected words and with that one error only: the header below
# C++17, and a dropped result.
# Arguments: -DCXX=compiler -DINCLUDE=dir -DGLIB_FLAGS=list -DSOURCE_DIR=dir
# SPDX-License-Identifier: MIT
set(cases
  "old_standard.cpp|-std=c++14|error: (#error )?\"?zvconf.hpp needs C\\+\\+17"
  "ignored_result.cpp|-std=c++17,-Werror=unused-result|error: ignoring return value")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 1 flags)
  list(GET fields 2 expected)
  string(REPLACE "," ";" flags "${flags}")
  execute_process(
    COMMAND ${CXX} ${flags} -fsyntax-only -I${INCLUDE} ${GLIB_FLAGS}
            ${SOURCE_DIR}/${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${file} compiled; it must be refused")
  endif()
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "${file} was refused, but not with \"${expected}\":\n${out}")
  endif()
  string(REGEX MATCHALL "error:" errors "${out}")
  list(LENGTH errors count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file} was refused with ${count} errors, not one:\n${out}")
  endif()
  message(STATUS "${file}: refused as expected")
endforeach()
