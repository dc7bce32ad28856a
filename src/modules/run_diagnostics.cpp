// Until the loader exists, choice 1 goes straight on to the run dialogue.
#include "modules/run_diagnostics.h"

#include "runs/run_dialogue.h"

namespace kmqt {
void run_diagnostics() { run_dialogue(); }
}  // namespace kmqt
