// Main-menu choice 1: load the test modules once, then the run dialogue (or the table dump).
#pragma once

namespace kmqt {
void run_diagnostics();
}  // namespace kmqt
