// `kmqt dump FILE [--ansi]`: a screen dump (from `screen`, --screen-out or Ctrl-] s) shown in
// a terminal, in its PC colours with --ansi, for a look or a bug report.
#pragma once
#include <string>

namespace kmqt::app {

struct DumpCommand {
    std::string file;  // "-": standard input
    bool ansi = false;
};

// Returns the process exit status: 0, or 2 for a file that is no screen dump.
int run_dump_command(const DumpCommand& cmd);

}  // namespace kmqt::app
