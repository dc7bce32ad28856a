// Placeholder until the keyboard controller lands.
#include "platform/pc/keys.h"

namespace kmqt::pc {
void type_key(Machine&, uint16_t) {}
void press_special(Machine&, SpecialKey) {}
bool keyboard_buffer_empty(Machine&) { return true; }
bool keyboard_buffer_put(Machine&, uint16_t) { return false; }
}  // namespace kmqt::pc
