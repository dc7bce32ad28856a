// The version text. KMQT_VERSION and KMQT_BUILD come from the build (this file alone, so a new
// commit recompiles nothing else).
#include "app/version.h"

#ifndef KMQT_VERSION
#define KMQT_VERSION "0.0.0"
#endif
#ifndef KMQT_BUILD
#define KMQT_BUILD "unknown build"
#endif

namespace kmqt::app {

std::string version_text() { return std::string("kmqt ") + KMQT_VERSION + "\nbuild: " + KMQT_BUILD + "\n"; }

}  // namespace kmqt::app
