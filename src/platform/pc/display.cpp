// Placeholder until the display adapters land.
#include "platform/pc/display.h"

namespace kmqt::pc {
Screen read_screen(Machine&) { return Screen{}; }
}  // namespace kmqt::pc
