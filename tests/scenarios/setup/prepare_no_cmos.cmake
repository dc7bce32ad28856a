# cmos.bin deleted: the battery was disconnected, the memory and the clock are lost (80h, 40h
# and the invalid time).
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
file(REMOVE ${MACHINE}/cmos.bin)
