# After the save and the restart: the new configuration with a fresh checksum; the status byte
# the next power-on test wrote (configuration, memory sizes and fixed disks not as the machine
# is); the shutdown byte and 30h-3Fh as they were, but for the new century.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
cmos_bytes(${MACHINE}/cmos.bin after)
cmos_bytes(${WORK}/cmos.before before)
expect_cmos(after 0x0E 38)
expect_cmos(after 0x10 43)  # A 1.44 MB, B 720 KB
expect_cmos(after 0x12 fe)  # C in 19h, D type 14
expect_cmos(after 0x14 61)  # two diskettes, colour 80 columns, diskettes present
expect_cmos(after 0x15 00)  # 512 KB
expect_cmos(after 0x16 02)
expect_cmos(after 0x17 80)  # 384 KB
expect_cmos(after 0x18 01)
expect_cmos(after 0x19 2f)  # type 47
expect_cmos(after 0x1A 00)
expect_cmos(after 0x2E 02)  # 0254h, high byte first
expect_cmos(after 0x2F 54)
expect_cmos(after 0x32 20)  # the century of 2085
expect_cmos_same(after before 0x0F 0x0F)
expect_cmos_same(after before 0x11 0x11)
expect_cmos_same(after before 0x13 0x13)
expect_cmos_same(after before 0x1B 0x2D)
expect_cmos_same(after before 0x30 0x31)
expect_cmos_same(after before 0x33 0x3F)
