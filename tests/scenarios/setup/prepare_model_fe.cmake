# Model byte FEh (a PC/XT): the editor is not available.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
profile_set(model 0xFE)
file(COPY_FILE ${MACHINE}/cmos.bin ${WORK}/cmos.before)
