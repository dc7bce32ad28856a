# Nothing of the configuration written: registers 0Ah-3Fh as before the run (the clock's own
# registers 00h-09h hold the time the page set).
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
cmos_bytes(${MACHINE}/cmos.bin after)
cmos_bytes(${WORK}/cmos.before before)
expect_cmos_same(after before 0x0A 0x3F)
