# kmqt_nasm(OUTPUT file SOURCE file [LISTING file]): assembles a flat 16-bit binary with NASM,
# and its listing (nasm -l) when asked; sources may %include "kmd.inc".
function(kmqt_nasm)
  cmake_parse_arguments(N "" "OUTPUT;SOURCE;LISTING" "" ${ARGN})
  get_filename_component(src ${N_SOURCE} ABSOLUTE)
  set(outputs ${N_OUTPUT})
  set(listing)
  if(N_LISTING)
    list(APPEND outputs ${N_LISTING})
    set(listing -l ${N_LISTING})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${NASM} -f bin -w+all -I${CMAKE_SOURCE_DIR}/kmd/ -o ${N_OUTPUT} ${listing} ${src}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/kmd/kmd.inc
    COMMENT "Assembling ${N_SOURCE}"
    VERBATIM)
endfunction()
