# Runs the C demo and its C++ twin on fresh copies of the sample file and
# fails unless they print the same: the C++ layer must behave as the C
# interface does over the whole walk.
#   cmake -DC_DEMO=... -DCXX_DEMO=... -DSAMPLE=... -DWORK_DIR=...
#         [-DEMULATOR=...] -P demo_twins.cmake
# EMULATOR runs the demos of a cross build.
# SPDX-License-Identifier: MIT
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(twin C CXX)
  file(MAKE_DIRECTORY ${WORK_DIR}/${twin})
  configure_file(${SAMPLE} ${WORK_DIR}/${twin}/settings.conf COPYONLY)
  execute_process(COMMAND ${emulator} ${${twin}_DEMO} settings.conf
                  WORKING_DIRECTORY ${WORK_DIR}/${twin}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out_${twin}
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${twin} demo failed (${rc}):\n${out_${twin}}${err}")
  endif()
endforeach()
if(NOT out_C STREQUAL out_CXX)
  message(FATAL_ERROR "the demos differ\n--- C:\n${out_C}\n--- C++:\n${out_CXX}")
endif()
