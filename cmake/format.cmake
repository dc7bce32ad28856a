# The code's format (.clang-format) on every C++ source of the project (src/, tests/, tools/,
# web/): the CTest `format` checks them, `cmake --build build --target format` rewrites them.
# Hand-aligned tables stand between `// clang-format off` and `// clang-format on`. Files named
# in cmake/format-pending.txt are being reshaped and join the check once they are formatted.
# As a script (cmake -P) it checks: -DCLANG_FORMAT=... -DSOURCE=<project> [-DFIX=ON].

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  file(GLOB_RECURSE files RELATIVE ${SOURCE}
       ${SOURCE}/src/*.cpp ${SOURCE}/src/*.h ${SOURCE}/src/*.inc
       ${SOURCE}/tests/*.cpp ${SOURCE}/tests/*.h
       ${SOURCE}/tools/*.cpp ${SOURCE}/tools/*.h
       ${SOURCE}/web/*.cpp ${SOURCE}/web/*.h)
  list(FILTER files EXCLUDE REGEX "/node_modules/")
  set(pending "")
  if(EXISTS ${SOURCE}/cmake/format-pending.txt)
    file(STRINGS ${SOURCE}/cmake/format-pending.txt pending REGEX "^[^#]")
  endif()
  set(bad "")
  foreach(f ${pending})
    if(NOT EXISTS ${SOURCE}/${f})
      string(APPEND bad "${f}: listed in cmake/format-pending.txt but not there\n")
    endif()
  endforeach()
  foreach(f ${files})
    if(f IN_LIST pending)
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
  COMMENT "Formatting every C++ source of the project")
