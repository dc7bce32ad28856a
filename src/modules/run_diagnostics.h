// Main-menu choice 1: load the test modules once, then the run dialogue (in debug mode the
// table dump in its place).
#pragma once

namespace kmqt {

// The first call finds, loads, identifies and sorts the modules and sets tests_loaded; every
// call then shows the dump when debug_mode is 1, else runs the dialogue until "Q".
void run_diagnostics();

}  // namespace kmqt
