# After the second save: fixed disk C of type 2 again, and a power-on test that found nothing.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
cmos_bytes(${MACHINE}/cmos.bin after)
expect_cmos(after 0x0E 00)
expect_cmos(after 0x12 20)
