// The boot sequence, in the order the layers need it: BIOS before DOS, DOS before the program.
#include "platform/boot/boot.h"

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/debug_port.h"

namespace kmqt::boot {

pc::MachineConfig machine_config(const pc::Profile& profile, pc::TimeMode time) {
    return pc::MachineConfig{profile.cpu_hz, profile.base_kb, profile.expansion_kb, time};
}

std::vector<std::string> start(pc::Machine& m, const pc::Profile& profile, pc::NvramStore& nvram,
                               const Options& options) {
    pc::set_current(&m);
    try {
        bios::power_on(m, profile, nvram);  // applies the profile's faults too
    } catch (const pc::ProfileError& e) {
        throw pc::ProfileError(std::string("machine.toml [faults]: ") + e.what());
    }
    if (options.debug_sink)
        if (pc::DebugPort* port = m.find_device<pc::DebugPort>()) port->set_sink(options.debug_sink);
    dos::boot(m, profile);
    m.front = options.front;
    m.watchdog_default_ns = options.watchdog_ns;
    return dos::start_program(m, profile);
}

void power_off(pc::Machine& m) {
    if (pc::CmosRtc* rtc = m.find_device<pc::CmosRtc>()) rtc->flush();
}

Booted start_new(const pc::Profile& profile, pc::NvramStore& nvram, const Options& options) {
    Booted b;
    b.machine = std::make_unique<pc::Machine>(machine_config(profile, options.time));
    b.argv = start(*b.machine, profile, nvram, options);
    return b;
}

}  // namespace kmqt::boot
