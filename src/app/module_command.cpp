// Placeholder until the module command lands.
#include "app/module_command.h"

#include <cstdio>

namespace kmqt::app {
int run_module_command(const ModuleCommand&) {
    std::fprintf(stderr, "kmqt: the module command is not built yet\n");
    return 2;
}
}  // namespace kmqt::app
