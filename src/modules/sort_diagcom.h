// Sorting the test table by test number.
#pragma once

namespace kmqt {

// Bubble sort of slots 0-19 of diagcom by testnum taken as signed 8-bit, ascending; strict,
// so equal numbers keep their order, and an empty slot (0) never moves toward the front.
void sort_diagcom();

}  // namespace kmqt
