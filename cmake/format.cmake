# The code's format (.clang-format) on the files listed in cmake/formatted.txt: the CTest
# `format` checks them, `cmake --build build --target format` rewrites them. A file joins the
# list once it is formatted; files that others are still reshaping join it later. As a script
# (cmake -P) it checks: -DCLANG_FORMAT=... -DSOURCE=<project> [-DFIX=ON].

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  file(STRINGS ${SOURCE}/cmake/formatted.txt files REGEX "^[^#]")
  set(bad "")
  foreach(f ${files})
    if(NOT EXISTS ${SOURCE}/${f})
      string(APPEND bad "${f}: listed in cmake/formatted.txt but not there\n")
      continue()
    endif()
    if(FIX)
      execute_process(COMMAND ${CLANG_FORMAT} -i ${SOURCE}/${f})
    else()
      execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${SOURCE}/${f}
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        string(APPEND bad "${f}: not formatted (cmake --build build --target format)\n")
      endif()
    endif()
  endforeach()
  if(bad)
    message(FATAL_ERROR "${bad}")
  endif()
  return()
endif()

# Different releases of clang-format format the same file differently: the check uses the one
# the project installs (Debian 12's, 14).
find_program(KMQT_CLANG_FORMAT NAMES clang-format-14 clang-format REQUIRED)
add_test(NAME format COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${KMQT_CLANG_FORMAT} -DSOURCE=${CMAKE_SOURCE_DIR}
                             -P ${CMAKE_SOURCE_DIR}/cmake/format.cmake)
add_custom_target(format
  COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${KMQT_CLANG_FORMAT} -DSOURCE=${CMAKE_SOURCE_DIR} -DFIX=ON
          -P ${CMAKE_SOURCE_DIR}/cmake/format.cmake
  COMMENT "Formatting the files in cmake/formatted.txt")
