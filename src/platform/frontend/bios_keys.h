// The keys of a US PC/AT keyboard as the BIOS keyboard service reports them (scan code in the
// high byte, character code in the low byte): by typed character and by name. Shared by the
// script language and the terminal; pure data, depends only on the key interface.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/keys.h"

namespace kmqt::frontend {

// A key to deliver: a BIOS key code, or a chord that does not reach the buffer as one.
struct Key {
    uint16_t code = 0;
    std::optional<pc::SpecialKey> special;
    friend bool operator==(const Key&, const Key&) = default;
};

struct NamedKey {
    const char* name;  // as written between angle brackets, e.g. "Enter", "Ctrl-C", "F1"
    Key key;
};
// Every named key, in the order the help lists them.
const std::vector<NamedKey>& named_keys();

// The key that types an ASCII character (20h-7Eh, and the control characters with a key of
// their own: 08h, 09h, 0Dh, 1Bh); nothing for other bytes.
std::optional<uint16_t> key_for_char(char ch);
// A named key, the name compared without regard to case.
std::optional<Key> key_by_name(std::string_view name);
// Ctrl with a letter A-Z (either case): character code 1-26 with the letter's scan code.
std::optional<uint16_t> ctrl_letter(char letter);

}  // namespace kmqt::frontend
