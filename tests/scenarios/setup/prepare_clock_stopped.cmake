# The real-time clock stopped at power-on: the power-on test reports the time invalid (04h).
include(${CMAKE_CURRENT_LIST_DIR}/machine.cmake)
make_machine()
profile_fault(clock-stopped true)
