# The fixed disk controller fails the power-on test (08h).
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
profile_fault(fixed-disk-failure true)
