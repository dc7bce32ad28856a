// What the command line asks for. Filled by command_line.cpp, carried out by run.cpp.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/debugging.h"
#include "app/dump_command.h"
#include "app/module_command.h"

namespace kmqt::app {

// Which machine resets start the machine and the program again; the others end the run. By
// default a cold restart, which a program asks for when the machine must start afresh (the
// setup editor's, after a save); a warm one (choice 9, Ctrl-Alt-Del) ends the run.
enum class Reboot { Cold, Always, Never };

struct Options {
    std::filesystem::path machine;  // the machine folder (default filled in when not given)
    bool machine_given = false;
    std::filesystem::path script;      // headless when not empty ("-": standard input)
    std::filesystem::path screen_out;  // the final screen, when not empty
    std::filesystem::path trace;       // the debug port's output, when not empty
    std::filesystem::path record;      // an asciicast recording of the session, when not empty
    Reboot reboot = Reboot::Cold;      // --reboot: Always; --no-reboot: Never
    std::optional<double> watchdog_s;  // busy machine time a module may take; 0: off
    bool allow_host_paths = false;
    std::vector<std::string> args;  // the program's DOS arguments
    bool args_given = false;
    DebugOptions debug;                   // --gdb, --cpu-trace
    std::optional<ModuleCommand> module;  // `kmqt module FILE`
    std::optional<DumpCommand> dump;      // `kmqt dump FILE`
};

// The folder used without --machine: $XDG_DATA_HOME/kmqt/machine, else
// ~/.local/share/kmqt/machine. Empty when neither variable gives one.
std::filesystem::path default_machine_dir();

}  // namespace kmqt::app
