# The tool reaches the library through one door: every include of its
# sources that names something of src/ names sys/tool.hpp or one of the
# common owners. A rule the tool needs becomes a step behind that door; an
# include of another internal header means a way around it.
# Usage: cmake -DTOOLS=<tools/> -DSRC=<src/> -P one_door.cmake
# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)
set(allowed "sys/tool.hpp" "common/glib_ptr.hpp" "common/unique_fd.hpp")
file(GLOB sources ${TOOLS}/*.cpp ${TOOLS}/*.hpp)
set(seen 0)
set(around "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    # The tool's own headers are beside it; the library's are under src/.
    if(EXISTS ${SRC}/${header})
      math(EXPR seen "${seen} + 1")
      if(NOT header IN_LIST allowed)
        get_filename_component(name ${source} NAME)
        list(APPEND around "${name}: ${header}")
      endif()
    endif()
  endforeach()
endforeach()
if(around)
  string(REPLACE ";" "\n  " around "${around}")
  message(FATAL_ERROR "the tool includes internal headers past its door "
                      "(src/sys/tool.hpp):\n  ${around}")
endif()
if(seen EQUAL 0)
  message(FATAL_ERROR "no include of the library found in ${TOOLS}")
endif()
message(STATUS "${seen} includes of the library, all through the door")
