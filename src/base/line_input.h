// Reading one answer line at the cursor through the console (standard input), for the dialogues
// that keep their answers on one row. Depends on the console primitives and the C runtime.
#pragma once

namespace kmqt {

// Reads a line into `buf` like the runtime's gets_line (at most size-1 characters, the line
// feed included when it fits, a NUL; null at the end of input). A Ctrl-C, Ctrl-Break or Esc
// typed meanwhile would make DOS start the line again on the row below; here the row the line
// began on is blanked from its column to column 78 and the line starts again where it began,
// so a dialogue's rows stay where they are.
char* read_line_here(char* buf, int size);

}  // namespace kmqt
