// Main-menu choice 1 after loading: the run dialogue, cycle after cycle, until "Q".
#pragma once

namespace kmqt {
void run_dialogue();
}  // namespace kmqt
