// The system equipment list that opens every cycle of the run dialogue.
#pragma once

namespace kmqt {

constexpr int kListRows = 16;  // test lines on rows 6-21, above the prompt bar

// Draws the list from scratch: frame, title, the destination when logging is on, the header
// bar, the prompt bar on row 22 and one line per registered test with its counts. More than
// 16 tests are shown in pages of 16: each full page waits for a key on the prompt bar before
// the next is drawn, and the last page stays for the dialogue, so rows 22 and 23 are always
// the dialogue's.
void show_equipment();

}  // namespace kmqt
