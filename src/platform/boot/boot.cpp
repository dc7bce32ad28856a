// The boot sequence, in the order the layers need it: faults on the chips before the power-on
// test judges them, BIOS before DOS, DOS before the program.
#include "platform/boot/boot.h"

#include "platform/bios/bios.h"
#include "platform/config/device_output.h"
#include "platform/config/faults.h"
#include "platform/dos/dos.h"

namespace kmqt::boot {

std::vector<std::string> start(pc::Machine& m, const pc::Profile& profile, const Options& options) {
    pc::set_current(&m);
    config::connect_printer(m, profile);
    config::connect_serial_ports(m, profile);
    config::apply_faults(m, profile);
    if (options.debug_sink) m.debug_port.set_sink(options.debug_sink);
    // The front end is there for the power-on screen: the F1 it waits for is typed.
    m.front = options.front;
    bios::power_on(m, profile, {options.power_on_screen, options.warm_start});
    dos::boot(m, profile);
    m.watchdog_default_ns = options.watchdog_ns;
    return dos::start_program(m, profile);
}

void power_off(pc::Machine& m) { m.rtc.flush(); }

Booted start_new(const pc::Profile& profile, pc::NvramStore& nvram, const Options& options) {
    Booted b;
    b.machine = std::make_unique<pc::Machine>(profile, nvram, options.time);
    b.argv = start(*b.machine, profile, options);
    return b;
}

}  // namespace kmqt::boot
