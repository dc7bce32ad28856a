// What the display adapter shows now, rendered from display memory and the adapter's state.
#pragma once
#include "platform/pc/screen.h"

namespace kmqt::pc {

class Machine;
Screen read_screen(Machine& m);

}  // namespace kmqt::pc
