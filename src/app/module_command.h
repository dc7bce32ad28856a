// `kmqt module FILE [--mode N] [--keys TEXT]`: loads one test module into a fresh virtual PC,
// identifies it, optionally runs it once, and prints what it did.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/debugging.h"

namespace kmqt::app {

struct ModuleCommand {
    std::string file;                  // host path of the module file
    std::vector<int> modes;            // run once in each of these modes, in order, after identifying it
    std::string machine_dir;           // machine folder to take the profile from (empty: the template)
    bool allow_host_paths = false;     // that folder's machine.toml may name host paths
    std::optional<std::string> keys;   // keys to type when the module waits for one (script names)
    std::optional<double> watchdog_s;  // busy machine time a call may take; 0: off (default 60)
    std::vector<std::pair<std::string, std::string>> faults;  // --fault NAME=VALUE, at power-on
    std::string screen;                                       // --screen FILE: the final screen's dump
    DebugOptions debug;                                       // --gdb, --cpu-trace, --coverage
};

// Returns the process exit status; prints to standard output and error.
int run_module_command(const ModuleCommand& cmd);

}  // namespace kmqt::app
