// Keys from the front end: typed at the keyboard controller, or put straight into the BIOS
// buffer (a script's typeahead).
#include "platform/pc/keys.h"

#include "platform/pc/kbd_buffer.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

void type_key(Machine& m, uint16_t bios_key) { m.kbc.type(bios_key); }

void press_special(Machine& m, SpecialKey key) { m.kbc.press(key); }

bool keyboard_buffer_empty(Machine& m) { return kbd_buffer::empty(m.mem); }

bool keys_on_the_way(Machine& m) { return m.kbc.keys_on_the_way(); }

bool keyboard_buffer_put(Machine& m, uint16_t bios_key) { return kbd_buffer::put(m.mem, bios_key); }

}  // namespace kmqt::pc
