// What a terminal sends, as PC keys: ncurses characters and KEY_ codes to BIOS key codes.
// Pure table lookups; depends on the BIOS key tables only.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/frontend/bios_keys.h"

namespace kmqt::frontend {

// The prefix for keys a terminal cannot send, and for leaving: Ctrl-] (1Dh), which terminals
// and multiplexers pass through untouched.
inline constexpr uint32_t kPrefixChar = 0x1D;

// The BIOS key for a character read from the terminal (a Unicode code point; control
// characters as Ctrl keys, DEL and BS as Backspace, characters of code page 437 beyond ASCII
// as the Alt-numpad entry does, with scan code 0), or nothing.
std::optional<uint16_t> key_for_terminal_char(uint32_t ch);
// The BIOS key for Alt with the key of a character (a letter in either case, a digit of the top
// row, - and =), as a terminal sends it: Esc, then the character. Nothing for others.
std::optional<uint16_t> key_for_terminal_alt(uint32_t ch);
// The BIOS key for an ncurses KEY_ code (cursor, editing and function keys), or nothing.
std::optional<uint16_t> key_for_terminal_code(int code);

}  // namespace kmqt::frontend
