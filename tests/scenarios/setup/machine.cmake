# Helpers for the setup scenarios' PREPARE and VERIFY files: the machine folder as kmqt makes it
# from the template, then changes to its profile and CMOS memory; reading cmos.bin back.
# MACHINE, WORK and KMQT come from run_scenario.cmake.

# The template machine, made and switched on once by kmqt itself.
function(make_machine)
  file(WRITE ${WORK}/end.script "end\n")
  execute_process(COMMAND ${KMQT} --machine ${MACHINE} --script ${WORK}/end.script
                  WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making the machine folder failed (${rc}): ${err}")
  endif()
endfunction()

# Replaces the value of KEY in machine.toml (the first line that sets it).
function(profile_set key value)
  file(READ ${MACHINE}/machine.toml toml)
  string(REGEX REPLACE "\n${key} = [^\n]*" "\n${key} = ${value}" changed "${toml}")
  if(changed STREQUAL toml)
    message(FATAL_ERROR "machine.toml has no line for ${key}")
  endif()
  file(WRITE ${MACHINE}/machine.toml "${changed}")
endfunction()

# A fault at power-on ([faults] is the profile's last table).
function(profile_fault name value)
  file(APPEND ${MACHINE}/machine.toml "${name} = ${value}\n")
endfunction()

# cmos.bin as a list of 64 two-digit hexadecimal bytes (lower case).
function(cmos_bytes file out)
  file(READ ${file} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(LENGTH bytes n)
  if(NOT n EQUAL 64)
    message(FATAL_ERROR "${file}: ${n} bytes, not 64")
  endif()
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()

# Sets register REG (0-63, 0x.. for hexadecimal) of cmos.bin to the hexadecimal byte VALUE.
function(cmos_poke reg value)
  math(EXPR reg "${reg}")
  cmos_bytes(${MACHINE}/cmos.bin bytes)
  string(TOLOWER ${value} value)
  list(REMOVE_AT bytes ${reg})
  list(INSERT bytes ${reg} ${value})
  set(escapes "")
  foreach(b ${bytes})
    math(EXPR v "0x${b}")
    math(EXPR o1 "${v} / 64")
    math(EXPR o2 "${v} / 8 % 8")
    math(EXPR o3 "${v} % 8")
    string(APPEND escapes "\\${o1}${o2}${o3}")
  endforeach()
  execute_process(COMMAND printf "${escapes}" OUTPUT_FILE ${MACHINE}/cmos.bin RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot write ${MACHINE}/cmos.bin")
  endif()
endfunction()

# Appends to `problems` in the caller when register REG (0-63) of BYTES is not VALUE.
macro(expect_cmos bytes reg value)
  math(EXPR r "${reg}")
  list(GET ${bytes} ${r} got)
  string(TOLOWER "${value}" want)
  if(NOT got STREQUAL want)
    string(APPEND problems "cmos.bin register ${reg}: ${got}, expected ${want}\n")
  endif()
endmacro()

# Appends to `problems` for every register FIRST..LAST that differs between two byte lists.
macro(expect_cmos_same bytes before first last)
  math(EXPR f "${first}")
  math(EXPR l "${last}")
  foreach(reg RANGE ${f} ${l})
    list(GET ${bytes} ${reg} got)
    list(GET ${before} ${reg} want)
    if(NOT got STREQUAL want)
      string(APPEND problems "cmos.bin register ${reg}: ${got}, but ${want} before the run\n")
    endif()
  endforeach()
endmacro()
