// Running the virtual PC with the program on it: machine folder, profile, front end, and the
// power-on sequence, until the run ends. Returns the exit status.
#pragma once
#include "app/options.h"

namespace kmqt::app {

int run(const Options& options);

}  // namespace kmqt::app
