// `kmqt module FILE [--mode N]`: loads one test module into a fresh virtual PC, identifies it,
// optionally runs it once, and prints what it did.
#pragma once
#include <optional>
#include <string>

namespace kmqt::app {

struct ModuleCommand {
    std::string file;            // host path of the module file
    std::optional<int> mode;     // run once in this mode after identifying it
    std::string machine_dir;     // machine folder to take the profile from (empty: the template)
};

// Returns the process exit status; prints to standard output and error.
int run_module_command(const ModuleCommand& cmd);

}  // namespace kmqt::app
