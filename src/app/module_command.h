// `kmqt module FILE [--mode N] [--keys TEXT]`: loads one test module into a fresh virtual PC,
// identifies it, optionally runs it once, and prints what it did.
#pragma once
#include <optional>
#include <string>

namespace kmqt::app {

struct ModuleCommand {
    std::string file;                  // host path of the module file
    std::optional<int> mode;           // run once in this mode after identifying it
    std::string machine_dir;           // machine folder to take the profile from (empty: the template)
    bool allow_host_paths = false;     // that folder's machine.toml may name host paths
    std::optional<std::string> keys;   // keys to type when the module waits for one (script names)
    std::optional<double> watchdog_s;  // busy machine time a call may take; 0: off (default 60)
};

// Returns the process exit status; prints to standard output and error.
int run_module_command(const ModuleCommand& cmd);

}  // namespace kmqt::app
