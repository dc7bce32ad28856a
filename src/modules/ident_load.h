// Loading and registering one module file into slot testindex of diagcom.
#pragma once

#include "platform/dos/crt.h"

namespace kmqt {

// Loads the file at `path` (an entry of the path list), identifies it into slot testindex
// and fills the slot's filenm, startoff and startseg. Nonzero when the module was registered;
// 0 when the file could not be loaded (a message on a cleared screen, a wait for a key) or the
// module refused (no message; its image released).
int ident_load(crt::FarPtr path);

}  // namespace kmqt
