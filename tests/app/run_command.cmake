# Runs `kmqt PRE... module ARGS...` (PRE: options given before the subcommand), prints its
# output for the caller's regular expression and fails unless the exit status is STATUS. With
# ABSENT set, the run must not have made that file (a machine folder it may not write to).
execute_process(COMMAND ${KMQT} ${PRE} module ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                INPUT_FILE /dev/null)
message("${out}${err}")
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}")
endif()
if(ABSENT AND EXISTS ${ABSENT})
  message(FATAL_ERROR "${ABSENT} was written")
endif()
