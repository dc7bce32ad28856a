// Until the run dialogue exists, it returns at once.
#include "runs/run_dialogue.h"

namespace kmqt {
void run_dialogue() {}
}  // namespace kmqt
