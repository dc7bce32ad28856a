// kmqt: the command line, then `kmqt module`, `kmqt dump` or a run of the virtual PC.
#include <iostream>

#include "app/command_line.h"
#include "app/dump_command.h"
#include "app/module_command.h"
#include "app/run.h"

int main(int argc, char** argv) {
    using namespace kmqt::app;
    Parsed parsed = parse_command_line(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.status;
    if (parsed.options->module) return run_module_command(*parsed.options->module);
    if (parsed.options->dump) return run_dump_command(*parsed.options->dump);
    return run(*parsed.options);
}
