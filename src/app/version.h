// kmqt's own version and build, for --version (not the guest program's release).
#pragma once
#include <string>

namespace kmqt::app {

// "kmqt 0.1.0", then a line with the commit and the build type.
std::string version_text();

}  // namespace kmqt::app
