# The template machine as it is (status byte 00h); its CMOS memory kept for the comparison.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
file(COPY_FILE ${MACHINE}/cmos.bin ${WORK}/cmos.before)
