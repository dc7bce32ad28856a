// One pass of the selected tests through the call gate, with counting and logging.
#pragma once
#include <cstdint>

namespace kmqt {

// Calls every registered slot (below testindex) whose run flag is set, in table order, in
// `mode` (2-5), each with the record of slot testindex; counts passes and errors, logs errors as
// log_errors and log_every_pass ask. Non-zero when the run is to stop: a module returned
// result_stop, a Ctrl-C (or a Ctrl-Break) was among the keys typed meanwhile, or no test is
// selected (so a continuous run of nothing ends at once).
int run_pass(int16_t mode);

}  // namespace kmqt
