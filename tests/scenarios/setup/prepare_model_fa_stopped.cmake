# Model byte FAh with a stopped clock: the BIOS reports it as not running.
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
profile_set(model 0xFA)
profile_fault(clock-stopped true)
