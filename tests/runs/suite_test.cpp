// The bundled suite through choice 1: every module passes in every mode on a healthy machine,
// and for each fault of the catalogue the run shows the module of that area failing, the
// equipment list counting it, and the others passing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/config/faults.h"
#include "support/run_machine.h"

namespace kmqt {

using testing::RunMachine;

namespace {

constexpr int kSuite = 11;  // tests 1-8 and 12-14, in slots 0-10

void fixed_disk(pc::Profile& p) { p.fixed_types = {2, 0}; }
void one_mb(pc::Profile& p) { p.expansion_kb = 1024; }

struct FaultCase {
    const char* label;
    const char* fault;
    const char* value;
    bool at_power_on;  // machine.toml [faults]; otherwise `fault` in a script, after start-up
    void (*setup)(pc::Profile&);
    int failing;  // the test number that must find it
};

const FaultCase kFaults[] = {
    {"PrinterOffline", "printer-offline", "on", false, nullptr, 8},
    {"PrinterOfflineAtPowerOn", "printer-offline", "on", true, nullptr, 8},
    {"PrinterPaperOut", "printer-paper-out", "on", true, nullptr, 8},
    {"PrinterBusy", "printer-busy-us", "60000000", false, nullptr, 8},
    {"ClockStopped", "clock-stopped", "on", false, nullptr, 5},
    {"CmosBatteryDead", "cmos-battery-dead", "on", false, nullptr, 5},
    {"StuckBitInBaseMemory", "stuck-bits", "9A001:04:00", true, nullptr, 2},
    {"StuckBitInBaseMemoryNow", "stuck-bits", "9FFFE:00:80", false, nullptr, 2},
    {"StuckBitAbove1MB", "stuck-bits", "150101:00:01", true, one_mb, 3},
    {"StuckBitInDisplayMemory", "stuck-bits", "B9000:10:00", false, nullptr, 6},
    {"FixedDiskFailure", "fixed-disk-failure", "on", true, fixed_disk, 5},
    {"SerialLoopbackLosesCts", "serial-line-lost", "com1:cts", false, nullptr, 12},
    {"SerialLoopbackCorruptsData", "serial-data-bits", "com2:01", true, nullptr, 12},
    {"ClockInterruptLineDead", "irq-dead", "8", false, nullptr, 13},
    {"SlaveMaskBitStuck", "irq-mask-stuck", "11:1", true, nullptr, 13},
    {"RefreshStopped", "refresh-stopped", "on", false, nullptr, 14},
    {"ParityError", "parity-error", "7A123", true, nullptr, 14},
    {"ChannelCheck", "parity-error", "9F000", false, nullptr, 14},
    {"SpeakerGateStuckLow", "speaker-gate-stuck", "low", false, nullptr, 14},
    {"SpeakerGateStuckHigh", "speaker-gate-stuck", "high", true, nullptr, 14},
};

// One cycle: the options question, all tests, one pass without interrogation, logging as is.
constexpr const char* kOneRun = "<Enter><Enter><Enter><Enter><Enter>Q<Enter>";

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class SuiteFault : public ::testing::TestWithParam<FaultCase> {};

}  // namespace

TEST_P(SuiteFault, OnlyTheModuleOfItsAreaFails) {
    const FaultCase& c = GetParam();
    RunMachine rm;
    rm.put_bundled();
    if (c.setup) c.setup(rm.profile);
    if (c.at_power_on) rm.profile.faults.emplace_back(c.fault, c.value);
    rm.start();
    if (!c.at_power_on) config::apply_fault(rm.m(), c.fault, c.value);
    rm.typist.type(kOneRun);
    ASSERT_TRUE(rm.choose_1()) << rm.stopped;
    ASSERT_EQ(rm.testindex(), kSuite);
    const pc::Screen& list = rm.typist.seen.back();
    for (int slot = 0; slot < kSuite; ++slot) {
        SCOPED_TRACE(rm.filenm(slot));
        const bool fails = rm.testnum(slot) == c.failing;
        EXPECT_EQ(rm.field16(slot, wa::rec::passes), 1);
        EXPECT_EQ(rm.field16(slot, wa::rec::errors), fails ? 1 : 0);
        EXPECT_EQ(RunMachine::row(list, 6 + slot).substr(59, 15), fails ? "     1        1" : "     1        0");
    }
    EXPECT_FALSE(rm.saw("from xfer")) << "a module was stopped";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SuiteFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

TEST(SuiteFault, EveryFaultOfTheCatalogueHasACase) {
    std::set<std::string> covered;
    for (const FaultCase& c : kFaults) covered.insert(c.fault);
    for (const config::FaultInfo& f : config::fault_table()) EXPECT_TRUE(covered.count(f.name)) << f.name;
}

// On a healthy machine every module passes in each mode, interrogated or not, halting or not.
TEST(Suite, AllPassInEveryMode) {
    struct Case {
        const char* label;
        const char* keys;  // after the options question and "all tests"
        uint16_t passes;
    } cases[] = {
        {"mode 2", "<Enter><Enter><Enter>", 1},
        // Interrogation: the printer module asks whether a printer is attached and whether to
        // print on each pass; Enter takes its defaults.
        {"mode 4", "<Enter>y<Enter><Enter><Enter><Enter><Enter>", 1},
        {"mode 3", "<Enter>y<Enter>y<Enter><Enter><Enter><Enter>", 1},
        {"3 passes, mode 4", "3<Enter><Enter><Enter><Enter><Enter>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunMachine rm;
        rm.put_bundled();
        rm.profile.expansion_kb = 1024;
        rm.start();
        rm.typist.type(std::string("<Enter><Enter>") + c.keys + "Q<Enter>");
        EXPECT_TRUE(rm.choose_1()) << rm.stopped;
        for (int slot = 0; slot < kSuite; ++slot) {
            EXPECT_EQ(rm.field16(slot, wa::rec::passes), c.passes) << rm.filenm(slot);
            EXPECT_EQ(rm.field16(slot, wa::rec::errors), 0) << rm.filenm(slot);
        }
    }
}

}  // namespace kmqt
