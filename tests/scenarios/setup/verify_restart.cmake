# After the save and the restart: the configuration as saved, with its checksum, and a power-on
# test that found nothing wrong with it.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
cmos_bytes(${MACHINE}/cmos.bin after)
expect_cmos(after 0x0E 00)
expect_cmos(after 0x10 20)  # A 1.2 MB
expect_cmos(after 0x12 00)
expect_cmos(after 0x14 21)  # one diskette, colour 80 columns
expect_cmos(after 0x15 80)  # 640 KB
expect_cmos(after 0x16 02)
expect_cmos(after 0x2E 00)
expect_cmos(after 0x2F c3)
expect_cmos(after 0x32 19)
