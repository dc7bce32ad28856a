# Runs `kmqt module ARGS...`, prints its output for the caller's regular expression and fails
# unless the exit status is STATUS.
execute_process(COMMAND ${KMQT} module ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}")
endif()
