# A machine with model byte FAh: time and date only. Its CMOS memory kept for the comparison.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
profile_set(model 0xFA)
file(COPY_FILE ${MACHINE}/cmos.bin ${WORK}/cmos.before)
