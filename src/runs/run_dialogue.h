// Main-menu choice 1 after loading: the run dialogue, cycle after cycle, until "Q".
#pragma once

namespace kmqt {

// Clears the pass and error counters, then repeats: the equipment list, the questions (tests,
// passes, interrogation, halting, logging, logging of every pass), the interrogation call and
// the passes. Returns when the operator types "Q" at the test-number question.
void run_dialogue();

}  // namespace kmqt
