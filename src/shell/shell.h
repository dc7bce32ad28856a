// The program's entry: start-up, the main menu loop and the exit by warm reset.
#pragma once

namespace kmqt {

// Runs the program as DOS started it (argv[0] is its path). It never returns: it ends in a
// machine reset, which the virtual PC reports by unwinding (a machine stop).
void shell_main(int argc, char** argv);

}  // namespace kmqt
