// The debug view: a raw dump of the test table, for whoever builds or checks test modules.
#pragma once

namespace kmqt {

// Clears the screen, writes one line per slot 0-19 (empty ones too), testindex and the free
// memory, and waits for a key.
void show_diagcom();

}  // namespace kmqt
