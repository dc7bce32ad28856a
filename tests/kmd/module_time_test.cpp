// The bundled modules' bounds in time: every module passes on a healthy machine however close
// to midnight its pass starts, on the AT's processor clock, on the fastest a profile gives and
// on a PC far faster. Seconds of busy machine time at high clock rates: in the Release build
// only (label slow), as the sanitizer build would take minutes over them.
#include <gtest/gtest.h>

#include "support/module_bench.h"

namespace kmqt {

using testing::ModuleBench;

namespace {

const char* const kBundled[] = {"CPUTEST.KMD", "BASEMEM.KMD", "EXTMEM.KMD", "TIMER.KMD",  "CMOSCLK.KMD", "VIDEOMEM.KMD",
                                "KBDCTL.KMD",  "PRINTER.KMD", "SERIAL.KMD", "INTCTL.KMD", "SYSBOARD.KMD"};

void one_mb(pc::Profile& p) { p.expansion_kb = 1024; }

}  // namespace

// A healthy machine at midnight: the BIOS tick count runs up to 1800B0h and starts again at 0
// (the midnight flag set). Every bundled module passes however close to midnight its pass
// starts, on the AT's processor clock and on the fastest the profile allows, and leaves the
// midnight flag for DOS to take.
TEST(Modules, EveryModulePassesAcrossMidnight) {
    constexpr uint32_t kDay = 0x1800B0;
    for (const uint32_t hz : {8'000'000u, 50'000'000u}) {
        for (const char* module : kBundled) {
            ModuleBench bench(module, [hz](pc::Profile& p) {
                p.cpu_hz = hz;
                one_mb(p);
            });
            // Before the midnight the pass meets: at its start, within its first waits, late in it.
            for (const uint32_t before : {1u, 12u, 30u}) {
                bench.m().mem.write16(0x46C, static_cast<uint16_t>(kDay - before));
                bench.m().mem.write16(0x46E, static_cast<uint16_t>((kDay - before) >> 16));
                bench.m().mem.write8(0x470, 0);
                const uint16_t result = bench.run(mode_run);
                EXPECT_EQ(result, result_ok)
                    << module << " at " << hz << " Hz, " << before << " ticks before midnight: " << bench.message();
                EXPECT_EQ(bench.stopped, "") << module;
                if (bench.m().mem.read32(0x46C) < kDay - before) {
                    EXPECT_NE(bench.m().mem.read8(0x470), 0) << module << ": the midnight flag was taken";
                }
            }
        }
    }
}

// Bounds in time, not in counts of polls: on a PC far faster than the AT (200 MHz here), every
// module that waits for a chip still waits as long as it means to, and passes.
TEST(Modules, EveryModulePassesOnAFastPc) {
    for (const char* module :
         {"TIMER.KMD", "CMOSCLK.KMD", "KBDCTL.KMD", "PRINTER.KMD", "SERIAL.KMD", "INTCTL.KMD", "SYSBOARD.KMD"}) {
        ModuleBench bench(module, [](pc::Profile& p) { p.cpu_hz = 200'000'000; });
        EXPECT_EQ(bench.run(mode_run), result_ok) << module << ": " << bench.message();
        EXPECT_EQ(bench.stopped, "") << module;
    }
}

}  // namespace kmqt
