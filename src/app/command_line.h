// The kmqt command line (CLI11, which only this file includes).
#pragma once
#include <iosfwd>
#include <optional>

#include "app/options.h"

namespace kmqt::app {

struct Parsed {
    std::optional<Options> options;  // empty: stop with `status` (0 after --help, 2 on bad usage)
    int status = 0;
};

Parsed parse_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace kmqt::app
