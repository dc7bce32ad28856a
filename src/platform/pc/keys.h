// How input reaches the virtual PC from a front end or a script: keys as the BIOS reports them
// (scan code in the high byte, character code in the low byte), plus the chords a terminal
// cannot send. Implemented by the keyboard controller and the BIOS data area code.
#pragma once
#include <cstdint>

namespace kmqt::pc {

class Machine;

enum class SpecialKey { CtrlBreak, AltAlone, CtrlAltDel };

// Types a key at the keyboard: it reaches the BIOS through the controller and IRQ1.
void type_key(Machine& m, uint16_t bios_key);
void press_special(Machine& m, SpecialKey key);
// The BIOS keyboard buffer (0040:001E-003D, head 001A, tail 001C).
bool keyboard_buffer_empty(Machine& m);
// Keys typed that the BIOS has not taken yet: a chord such as Ctrl-Break is several bytes, about
// a millisecond apart, and the program may wait for a key again between them.
bool keys_on_the_way(Machine& m);
// Puts a key straight into the BIOS buffer; false when the buffer is full (15 keys).
bool keyboard_buffer_put(Machine& m, uint16_t bios_key);

}  // namespace kmqt::pc
