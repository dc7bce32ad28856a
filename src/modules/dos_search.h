// The DOS directory search the loader needs (set the transfer area, find first, find next),
// made through the work area's register blocks like every other machine service of the shell.
#pragma once
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt {

// Makes find_data the DOS disk transfer area (function 1Ah).
void set_find_area();
// Find first (4Eh) of the NUL-terminated pattern at `pattern`, with search attribute `attr`
// (0: ordinary files only); false when DOS reports an error (no match, bad drive or path).
bool find_first(crt::FarPtr pattern, uint16_t attr);
// Find next (4Fh) of the search in find_data; false when there is no further match.
bool find_next();
// The file size of the entry find_data holds.
uint32_t found_size();

}  // namespace kmqt
