// The common part of the whole-PC fixtures: a profile, CMOS memory set up for it, the typist at
// the keyboard, the one boot sequence (boot::start_new) with DOS and the program's run time
// started, the argument vector DOS hands the program, and the screen read back. Each fixture adds
// what its tests need (drive folders, the program's start-up, a module loaded).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/arg_vector.h"
#include "platform/bios/display.h"
#include "platform/boot/boot.h"
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"
#include "support/screen_rows.h"
#include "support/typist.h"

namespace kmqt::testing {

// The argument vector as DOS hands it to the program, as writable C strings.
using ArgVector = app::ArgVector;

class ProgramPc {
public:
    pc::Profile profile;
    pc::MemoryNvram nvram;
    std::unique_ptr<pc::Machine> machine;
    Typist typist;
    std::vector<std::string> argv;  // as DOS hands it to the program, once powered on
    uint64_t watchdog_ns = 0;       // busy machine time a module call may take (0: no watchdog)

    ProgramPc() = default;
    ~ProgramPc() { pc::set_current(nullptr); }
    ProgramPc(const ProgramPc&) = delete;
    ProgramPc& operator=(const ProgramPc&) = delete;

    // Switches the PC on from the profile as it is now: its CMOS memory as set up for it (then
    // changed by `cmos`), unless `set_up_cmos` is false (no battery was ever connected).
    using CmosSetup = std::function<void(pc::CmosBytes&)>;
    pc::Machine& power_on(const CmosSetup& cmos = {}, bool set_up_cmos = true) {
        if (set_up_cmos) {
            nvram.bytes = pc::cmos_defaults(profile);
            if (cmos) cmos(*nvram.bytes);
        }
        boot::Options options;
        options.front = &typist;
        options.watchdog_ns = watchdog_ns;
        boot::Booted booted = boot::start_new(profile, nvram, options);
        machine = std::move(booted.machine);
        argv = booted.argv;
        return *machine;
    }
    pc::Machine& m() { return *machine; }

    pc::Screen screen() { return bios::read_screen(m()); }
    std::string row(int r) { return row_text(screen(), r); }
    bool screen_shows(std::string_view text) { return shows(screen(), text); }
};

}  // namespace kmqt::testing
