# kmqt_add_subfolders([DATA folder...]): adds every immediate subfolder of the current folder, in
# name order, so each area of the project owns its own build file and a new one is never left
# out. A subfolder without a CMakeLists.txt stops the configuration unless it is named as DATA
# (files the tests of this folder read).
function(kmqt_add_subfolders)
  cmake_parse_arguments(S "" "" "DATA" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} OR child IN_LIST S_DATA)
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has no CMakeLists.txt: give it one, or name it "
                          "as DATA in kmqt_add_subfolders()")
    endif()
    add_subdirectory(${child})
  endforeach()
endfunction()
