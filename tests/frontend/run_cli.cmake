# Runs kmqt with ARGS (@WORK@ and @FIXTURES@ replaced) without a terminal, and checks the exit
# status and that its output matches EXPECT. The case bad_profile gets a machine folder whose
# machine.toml has a bad base memory size.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(WORK MATCHES "bad_profile$")
  file(MAKE_DIRECTORY ${WORK}/bad_profile/A)
  file(WRITE ${WORK}/bad_profile/machine.toml "[memory]\nbase_kb = 600\n[drives]\nA = \"A\"\n")
endif()
set(args)
foreach(a ${ARGS})
  string(REPLACE "@WORK@" "${WORK}" a "${a}")
  string(REPLACE "@FIXTURES@" "${FIXTURES}" a "${a}")
  list(APPEND args "${a}")
endforeach()
execute_process(COMMAND ${KMQT} ${args} INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY ${WORK})
if(NOT rc STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "kmqt ${args}: exit ${rc}, expected ${EXPECT_EXIT}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "kmqt ${args}: output does not match '${EXPECT}'\nstdout: ${out}\nstderr: ${err}")
endif()
