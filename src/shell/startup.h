// Start-up: from the path DOS started the program with to the program directory and the module
// search pattern in the work area.
#pragma once

namespace kmqt {

constexpr const char* kProgramName = "kmqt.exe";
constexpr const char* kModulePattern = "*.kmd";

// Lower-cases the path in place (A-Z only) and cuts it where the program's file name begins,
// leaving the program directory. The first two characters (drive and colon) are never taken
// for the name. A path that does not end in the program's name is cut behind its last '\',
// '/' or ':' instead (nothing of it stays when it has none).
void cut_program_path(char* path);

// Start-up, once: the static data, the work area from the program path and the first
// argument, the message service on interrupt 80h, every slot of the test table empty.
void program_startup(int argc, char** argv);

// Debug mode: the first argument begins with "d" or "D".
bool debug_flag(int argc, char** argv);

// Fills prog_dir and find_pattern from the directory. A directory longer than prog_dir holds
// is not used: the current directory of the current drive is searched instead.
void set_search_paths(const char* dir);

}  // namespace kmqt
