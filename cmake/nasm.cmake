# kmqt_nasm(OUTPUT file SOURCE file): assembles a flat 16-bit binary with NASM; sources may
# %include "kmd.inc".
function(kmqt_nasm)
  cmake_parse_arguments(N "" "OUTPUT;SOURCE" "" ${ARGN})
  file(GLOB includes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kmd/*.inc)
  get_filename_component(src ${N_SOURCE} ABSOLUTE)
  add_custom_command(OUTPUT ${N_OUTPUT}
    COMMAND ${NASM} -f bin -w+all -I${CMAKE_SOURCE_DIR}/kmd/ -o ${N_OUTPUT} ${src}
    DEPENDS ${src} ${includes}
    COMMENT "Assembling ${N_SOURCE}"
    VERBATIM)
endfunction()
