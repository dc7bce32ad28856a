// The run's progress as the front ends show it beside the PC's screen (never on it): which test
// runs, in which mode, which pass of how many, and the counts so far. The dialogue and the pass
// runner note where they are beside the work area; the line is read back from there.
#pragma once
#include <cstdint>
#include <string>

namespace kmqt {

constexpr uint16_t kProgressContinuous = 65535;  // the pass count of a continuous run

// The run dialogue: the pass that begins (0: the interrogation call) of `passes`.
void progress_pass(uint16_t pass, uint16_t passes);
// The pass runner: slot `slot` is called in `mode` now; -1 once the call is back.
void progress_call(int slot, uint16_t mode);

// The line while a module runs, e.g. "test 4 TIMER  pass 2 of 10  mode 4 (no halting)  passes
// 12  errors 1" (the counts of the tests since the dialogue began); "" while none runs.
std::string run_status_line();

}  // namespace kmqt
