// Code page 437, the PC's character set, as Unicode: how front ends and screen dumps show a cell.
// Pure data; depends on nothing but the UTF-8 helpers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/host_text.h"

namespace kmqt::frontend {

// The Unicode code point the PC shows for a character byte. 00h is shown as a blank, as the
// display does; FFh is the no-break space; 01h-1Fh and 7Fh are the IBM glyphs (smileys, arrows).
char32_t cp437_to_unicode(uint8_t ch);
// The character byte that shows as `cp`, if any (00h is never the answer: a blank is 20h).
std::optional<uint8_t> unicode_to_cp437(char32_t cp);

// UTF-8 encoding and decoding of single code points (pc/host_text.h).
using pc::append_utf8;
using pc::next_utf8;

}  // namespace kmqt::frontend
