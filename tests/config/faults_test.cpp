// Faults by name: each reaches its chip, bad names and values are refused by name.
#include <gtest/gtest.h>

#include "platform/config/faults.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::config {

using pc::Machine;

class Faults : public ::testing::Test {
protected:
    pc::MemoryNvram store;
    Machine m{pc::Profile{}, store};
    pc::Printer* lpt = &m.lpt1;
    pc::CmosRtc* rtc = &m.rtc;
    pc::FixedDisks* disks = &m.fixed_disks;
    void SetUp() override { m.out8(0x21, 0xFF); }
    std::string error(const std::string& name, const std::string& value) {
        try {
            apply_fault(m, name, value);
        } catch (const ProfileError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Faults, EachFaultReachesItsDevice) {
    apply_fault(m, "printer-offline", "on");
    EXPECT_TRUE(lpt->offline());
    apply_fault(m, "printer-offline", "false");
    EXPECT_FALSE(lpt->offline());
    apply_fault(m, "printer-paper-out", "yes");
    EXPECT_TRUE(lpt->paper_out());
    apply_fault(m, "clock-stopped", "1");
    EXPECT_TRUE(rtc->stopped());
    apply_fault(m, "cmos-battery-dead", "ON");
    EXPECT_TRUE(rtc->battery_dead());
    apply_fault(m, "fixed-disk-failure", "true");
    EXPECT_TRUE(disks->failed);
}

TEST_F(Faults, PrinterBusyTimeIsInMicroseconds) {
    apply_fault(m, "printer-busy-us", "2000");
    m.port_out(0x378, 'A');
    m.port_out(0x37A, 0x0D);
    m.port_out(0x37A, 0x0C);
    EXPECT_GE(lpt->ready_at(), m.now() + 1'900'000);
}

TEST_F(Faults, StuckBitsHoldWhateverIsWrittenUntilCleared) {
    apply_fault(m, "stuck-bits", "11000:01:80,2000h:0x0F:0");
    m.mem.write8(0x11000, 0x80);
    EXPECT_EQ(m.mem.read8(0x11000), 0x01);
    m.mem.write8(0x2000, 0x00);
    EXPECT_EQ(m.mem.read8(0x2000), 0x0F);
    apply_fault(m, "stuck-bits", "off");
    m.mem.write8(0x2000, 0x00);
    EXPECT_EQ(m.mem.read8(0x2000), 0x00);
}

TEST_F(Faults, BadNamesAndValuesAreRefusedByName) {
    struct Case {
        const char *name, *value, *expect;
    } cases[] = {
        {"printer-on-fire", "on", "printer-on-fire"},
        {"printer-offline", "maybe", "maybe"},
        {"printer-busy-us", "-5", "-5"},
        {"printer-busy-us", "60000001", "60000001"},
        {"stuck-bits", "1000000:01:00", "1000000:01:00"},  // past 16 MB
        {"stuck-bits", "2000:01:01", "2000:01:01"},        // a bit stuck both ways
        {"stuck-bits", "2000:00:00", "2000:00:00"},        // no bit at all
        {"stuck-bits", "2000:100:00", "2000:100:00"},
        {"stuck-bits", "2000:01", "2000:01"},
        {"stuck-bits", "2000:01:00,", "2000:01:00,"},
    };
    for (const Case& c : cases) {
        std::string e = error(c.name, c.value);
        EXPECT_NE(e.find(c.expect), std::string::npos) << c.name << " " << c.value << ": " << e;
    }
    // A refused list changes nothing, not even its good items.
    error("stuck-bits", "2000:01:00,zz");
    m.mem.write8(0x2000, 0x00);
    EXPECT_EQ(m.mem.read8(0x2000), 0x00);
}

// Every fault of the table applies, reads back as set, and its normal value clears it again.
TEST_F(Faults, TableNamesEveryFaultThatAppliesReadsBackAndClears) {
    for (const FaultInfo& f : fault_table()) {
        std::string name = f.name;
        EXPECT_EQ(fault_value(m, name), f.normal) << name << " on a healthy machine";
        std::string value = name == "printer-busy-us" ? "10" : name == "stuck-bits" ? "3000:01:00" : "on";
        EXPECT_EQ(error(name, value), "") << name;
        EXPECT_EQ(fault_value(m, name), value) << name;
        EXPECT_EQ(error(name, f.normal), "") << name;
        EXPECT_EQ(fault_value(m, name), f.normal) << name << " cleared";
    }
    EXPECT_GE(fault_table().size(), 7u);
    apply_fault(m, "stuck-bits", "B8000:01:00,2f0001:00:80");
    EXPECT_EQ(fault_value(m, "stuck-bits"), "B8000:01:00,2F0001:00:80");
    EXPECT_THROW(fault_value(m, "bogus"), ProfileError);
}

TEST_F(Faults, TheProfilesFaultsAreAppliedInOrderAndABadOneNamesMachineToml) {
    pc::Profile p;
    p.faults = {{"printer-offline", "on"}, {"clock-stopped", "on"}, {"printer-offline", "off"}};
    apply_faults(m, p);
    EXPECT_FALSE(lpt->offline());
    EXPECT_TRUE(rtc->stopped());
    p.faults = {{"fixed-disk-failure", "on"}, {"printer-paper-out", "sometimes"}};
    try {
        apply_faults(m, p);
        ADD_FAILURE() << "no error";
    } catch (const ProfileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("machine.toml [faults]: fault printer-paper-out: bad value", 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(disks->failed);
}

// Faults set at run time come back at the next power-on of the run, after the profile's (and
// over them: one cleared stays cleared).
TEST_F(Faults, FaultsSetAtRunTimeOutliveAReset) {
    pc::Profile p;
    p.faults = {{"printer-offline", "on"}, {"stuck-bits", "2000:01:00"}};
    FaultsSet set;
    apply_fault(m, "printer-offline", "off");
    set.remember(m, "printer-offline");
    apply_fault(m, "stuck-bits", "3000:00:80");
    apply_fault(m, "stuck-bits", "3001:02:00");
    set.remember(m, "stuck-bits");
    apply_fault(m, "printer-busy-us", "5000");
    set.remember(m, "printer-busy-us");
    apply_fault(m, "printer-busy-us", "7000");
    set.remember(m, "printer-busy-us");
    const pc::Profile next = set.over(p);
    pc::MemoryNvram store2;
    Machine again{pc::Profile{}, store2};
    apply_faults(again, next);
    EXPECT_FALSE(again.lpt1.offline());
    EXPECT_EQ(again.lpt1.busy_ns(), 7'000'000u);
    EXPECT_EQ(fault_value(again, "stuck-bits"), "2000:01:00,3000:00:80,3001:02:00");
}

}  // namespace kmqt::config
