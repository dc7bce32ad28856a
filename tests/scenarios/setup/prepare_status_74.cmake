# Everything but the battery wrong (74h): a byte of the configuration changed behind the
# checksum's back, a monochrome display where the CMOS memory says colour, 512 KB where it
# says 640 KB, and a stopped clock.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
cmos_poke(0x11 01)
profile_set(base_kb 512)
profile_set(adapters "[\"mono\"]")
profile_set(primary "\"mono\"")
profile_fault(clock-stopped true)
