// The one way a virtual PC is switched on and the program started on it: the board from the
// profile over the NVRAM store, the profile's faults, the front end, the power-on test, DOS and
// the watchdog, then the program loaded by DOS. Used by the binary, `kmqt module` and every test
// fixture that needs a whole PC. Knows the platform only, nothing of the program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/frontend.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::boot {

struct Options {
    pc::TimeMode time = pc::TimeMode::Virtual;
    pc::FrontEnd* front = nullptr;            // who types and watches (none: nobody)
    uint64_t watchdog_ns = 0;                 // busy machine time a module call may take; 0: off
    std::function<void(uint8_t)> debug_sink;  // bytes written to port E9h (none: standard error)
    // The power-on test shows its screen and waits for F1 after an error (a user watches); off
    // for `kmqt module` and the tests' machines, which start as if already on.
    bool power_on_screen = false;
    bool warm_start = false;  // the machine starts again after a warm reset (no memory count)
};

// Switches `m` (built from `profile`) on and starts the program: the profile's faults, the
// front end, the power-on test, DOS and the watchdog, the program's PSP and data segment. `m`
// becomes the current machine. Returns the argument vector DOS hands the program (its path,
// then the profile's arguments). A bad fault in the profile throws config::ProfileError naming
// machine.toml.
std::vector<std::string> start(pc::Machine& m, const pc::Profile& profile, const Options& options);

// The machine is about to go (the run ended, or a reset starts a new one): the CMOS memory's
// last changes, which the chip saves a little later, are saved now. Throws config::ProfileError
// naming the file when the store cannot keep them (a read-only folder, a full disk).
void power_off(pc::Machine& m);

// A machine of its own, built and started in one step (tests and `kmqt module`).
struct Booted {
    std::unique_ptr<pc::Machine> machine;
    std::vector<std::string> argv;
};
Booted start_new(const pc::Profile& profile, pc::NvramStore& nvram, const Options& options);

}  // namespace kmqt::boot
