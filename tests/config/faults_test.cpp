// Faults by name: each reaches its chip, bad names and values are refused by name.
#include <gtest/gtest.h>

#include "platform/config/faults.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::config {

using pc::Machine;

// Drives the named faults through apply_fault on a simulated machine and checks the result on the
// chip objects, or with fault_value, which gives a fault back as text. GoogleTest builds a new
// fixture for each test, so a fault set in one test is absent from the next. The store is declared
// before the machine that is built on it, and the pointers to printer, clock and disks lead into
// that machine, so this order of members must stay. Later tests cover refused input, whole
// profiles and faults carried over to a second machine.
class Faults : public ::testing::Test {
protected:
    pc::MemoryNvram store;
    Machine m{pc::Profile{}, store};
    pc::Printer* lpt = &m.lpt1;
    pc::CmosRtc* rtc = &m.rtc;
    pc::FixedDisks* disks = &m.fixed_disks;
    // Port 0x21 is the mask register of the first interrupt controller; 0xFF masks all eight of
    // its lines before a test begins.
    void SetUp() override { m.out8(0x21, 0xFF); }
    // Turns a refusal into its message and success into an empty string, so one comparison covers
    // both. Exceptions of other types pass through and fail the test.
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
    // One list may serve both ports, and the port names are taken in either case.
    apply_fault(m, "serial-line-lost", "com1:cts,COM2:data");
    apply_fault(m, "serial-data-bits", "com2:81");
    EXPECT_EQ(m.com1.lost_lines(), pc::SerialPort::kCts);
    EXPECT_EQ(m.com2.lost_lines(), pc::SerialPort::kLostData);
    EXPECT_EQ(m.com2.inverted_bits(), 0x81);
    apply_fault(m, "serial-line-lost", "off");
    EXPECT_EQ(m.com1.lost_lines() | m.com2.lost_lines(), 0);
    EXPECT_EQ(m.com2.inverted_bits(), 0x81);  // the other fault stays
    apply_fault(m, "irq-dead", "3,15");
    apply_fault(m, "irq-dead", "0");
    EXPECT_EQ(m.pic.dead_lines(), 0x8009);
    apply_fault(m, "irq-mask-stuck", "4:1,9:0");
    EXPECT_EQ(m.pic.stuck_ones(), 0x0010);
    EXPECT_EQ(m.pic.stuck_zeros(), 0x0200);
    apply_fault(m, "irq-mask-stuck", "4:0");  // the other way now
    EXPECT_EQ(m.pic.stuck_ones(), 0x0000);
    // Bit 4 has moved over from the ones and joined bit 9: 0x0200 + 0x0010 = 0x0210. A line is
    // stuck one way at a time.
    EXPECT_EQ(m.pic.stuck_zeros(), 0x0210);
    apply_fault(m, "refresh-stopped", "on");
    EXPECT_TRUE(m.sysboard.refresh_stopped());
    apply_fault(m, "speaker-gate-stuck", "HIGH");
    EXPECT_EQ(m.sysboard.gate2_stuck(), pc::SystemBoard::Stuck::High);
    apply_fault(m, "parity-error", "7A000,9F000");
    EXPECT_TRUE(m.mem.bad_parity(0x7A000));
    EXPECT_TRUE(m.mem.bad_parity(0x9F000));
    apply_fault(m, "parity-error", "off");
    EXPECT_FALSE(m.mem.bad_parity(0x7A000));
    EXPECT_EQ(m.page_checked, nullptr);  // nothing for the CPU to report any more
}

TEST_F(Faults, PrinterBusyTimeIsInMicroseconds) {
    apply_fault(m, "printer-busy-us", "2000");
    m.port_out(0x378, 'A');
    // Bit 0 of the control port is the strobe: 0x0D raises it and 0x0C drops it with the other
    // bits unchanged, which hands the 'A' on the data port to the printer.
    m.port_out(0x37A, 0x0D);
    m.port_out(0x37A, 0x0C);
    // 2000 microseconds are 2,000,000 ns. The bound is 100,000 ns lower, which leaves room for
    // time that passes on the machine's clock after the strobe.
    EXPECT_GE(lpt->ready_at(), m.now() + 1'900'000);
}

TEST_F(Faults, StuckBitsHoldWhateverIsWrittenUntilCleared) {
    // An item is address, bits stuck at one, bits stuck at zero, all in hex, with or without 0x or
    // a trailing h.
    apply_fault(m, "stuck-bits", "11000:01:80,2000h:0x0F:0");
    m.mem.write8(0x11000, 0x80);
    // 0x80 was written: bit 0 is forced on and bit 7 forced off, which leaves 0x01.
    EXPECT_EQ(m.mem.read8(0x11000), 0x01);
    m.mem.write8(0x2000, 0x00);
    EXPECT_EQ(m.mem.read8(0x2000), 0x0F);
    apply_fault(m, "stuck-bits", "off");
    // Written again so that the check rests on a fresh write, not on what the cell kept from the
    // time it was stuck.
    m.mem.write8(0x2000, 0x00);
    EXPECT_EQ(m.mem.read8(0x2000), 0x00);
}

TEST_F(Faults, BadNamesAndValuesAreRefusedByName) {
    // expect is the text the message must quote: the name when the fault is unknown, otherwise the
    // refused value.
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
        {"serial-line-lost", "com3:cts", "com3:cts"},
        {"serial-line-lost", "com1:rts", "com1:rts"},  // an output, not a line that comes back
        {"serial-line-lost", "com1", "com1"},
        {"serial-data-bits", "com1:00", "com1:00"},
        {"serial-data-bits", "com2:100", "com2:100"},
        {"irq-dead", "16", "16"},
        {"irq-dead", "3,,4", "3,,4"},
        {"irq-mask-stuck", "3:2", "3:2"},
        {"irq-mask-stuck", "3", "3"},
        {"parity-error", "A0000", "A0000"},    // display memory has no parity
        {"parity-error", "100000", "100000"},  // no memory above 1 MB on this machine
        {"parity-error", "zz", "zz"},
        {"speaker-gate-stuck", "on", "on"},
    };
    for (const Case& c : cases) {
        std::string e = error(c.name, c.value);
        // No error at all fails here too, since an empty message holds none of the expected texts.
        EXPECT_NE(e.find(c.expect), std::string::npos) << c.name << " " << c.value << ": " << e;
    }
    // A refused list changes nothing, not even its good items.
    error("stuck-bits", "2000:01:00,zz");
    m.mem.write8(0x2000, 0x00);
    // Had the good first item been applied, bit 0 would be stuck on and this would read 0x01.
    EXPECT_EQ(m.mem.read8(0x2000), 0x00);
    error("serial-line-lost", "com1:cts,com1:xx");
    error("serial-data-bits", "com1:01,com2:");
    error("irq-dead", "3,99");
    error("irq-mask-stuck", "3:1,4:7");
    error("parity-error", "3000,zz");
    // Each list above begins with a valid item. ORed together, the registers are zero only if none
    // of those items got through.
    EXPECT_EQ(m.com1.lost_lines() | m.com1.inverted_bits() | m.com2.inverted_bits(), 0);
    EXPECT_EQ(m.pic.dead_lines() | m.pic.stuck_ones(), 0);
    EXPECT_FALSE(m.mem.bad_parity(0x3000));
}

// Every fault of the table applies, reads back as set, and its normal value clears it again.
TEST_F(Faults, TableNamesEveryFaultThatAppliesReadsBackAndClears) {
    for (const FaultInfo& f : fault_table()) {
        std::string name = f.name;
        EXPECT_EQ(fault_value(m, name), f.normal) << name << " on a healthy machine";
        // Values for the faults that do not take a plain "on"; a new fault of that kind needs a
        // row here. They are spelled as fault_value prints them, because the text read back is
        // compared exactly.
        struct Sample {
            const char *name, *value;
        } samples[] = {{"printer-busy-us", "10"},
                       {"stuck-bits", "3000:01:00"},
                       {"serial-line-lost", "com1:dsr"},
                       {"serial-data-bits", "com1:01"},
                       {"irq-dead", "5"},
                       {"irq-mask-stuck", "5:1"},
                       {"parity-error", "3000"},
                       {"speaker-gate-stuck", "low"}};
        std::string value = "on";
        for (const Sample& s : samples)
            if (name == s.name) value = s.value;
        EXPECT_EQ(error(name, value), "") << name;
        EXPECT_EQ(fault_value(m, name), value) << name;
        EXPECT_EQ(error(name, f.normal), "") << name;
        EXPECT_EQ(fault_value(m, name), f.normal) << name << " cleared";
    }
    // Keeps the loop above from passing on an empty or cut-down table.
    EXPECT_GE(fault_table().size(), 7u);
    apply_fault(m, "stuck-bits", "B8000:01:00,2f0001:00:80");
    // Addresses come back in upper case, and stuck bits may lie above 1 MB, where parity-error is
    // refused on this machine.
    EXPECT_EQ(fault_value(m, "stuck-bits"), "B8000:01:00,2F0001:00:80");
    // The lists in the form apply_fault takes, whatever order they were given in.
    struct Listed {
        const char *name, *given, *value;
    } lists[] = {
        {"serial-line-lost", "COM2:ri,com1:dcd,com1:cts", "com1:cts,com1:dcd,com2:ri"},
        {"serial-data-bits", "com2:a,com1:80", "com1:80,com2:0A"},
        {"irq-dead", "15,2,9", "2,9,15"},
        {"irq-mask-stuck", "12:0,3:1", "3:1,12:0"},
        {"parity-error", "9f000,0x1234", "9F000,1234"},
    };
    // Interrupt lines come back by number and serial items by port, but the parity addresses are
    // expected in the order given: 9F000 stays ahead of 1234.
    for (const Listed& l : lists) {
        apply_fault(m, l.name, l.given);
        EXPECT_EQ(fault_value(m, l.name), l.value) << l.name;
        // The printed text is itself valid input, and since lists add up, repeating the same items
        // must not duplicate them.
        apply_fault(m, l.name, fault_value(m, l.name));
        EXPECT_EQ(fault_value(m, l.name), l.value) << l.name << ": applied again, the same";
    }
    EXPECT_THROW(fault_value(m, "bogus"), ProfileError);
}

TEST_F(Faults, TheProfilesFaultsAreAppliedInOrderAndABadOneNamesMachineToml) {
    pc::Profile p;
    p.faults = {{"printer-offline", "on"}, {"clock-stopped", "on"}, {"printer-offline", "off"}};
    apply_faults(m, p);
    // printer-offline stands twice in the list, so the later "off" wins only if the entries are
    // applied from first to last.
    EXPECT_FALSE(lpt->offline());
    EXPECT_TRUE(rtc->stopped());
    p.faults = {{"fixed-disk-failure", "on"}, {"printer-paper-out", "sometimes"}};
    try {
        apply_faults(m, p);
        ADD_FAILURE() << "no error";
    } catch (const ProfileError& e) {
        // rfind with position 0 matches at the start only, so the message must begin with this
        // text.
        EXPECT_EQ(std::string(e.what()).rfind("machine.toml [faults]: fault printer-paper-out: bad value", 0), 0u)
            << e.what();
    }
    // The entry before the bad one stays in force: a profile is not undone as a whole, unlike a
    // refused list within one fault.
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
    // Remembered once after two calls, yet both 3000 and 3001 are expected below, so what counts
    // is the machine's state and not the last value given.
    set.remember(m, "stuck-bits");
    apply_fault(m, "printer-busy-us", "5000");
    set.remember(m, "printer-busy-us");
    apply_fault(m, "printer-busy-us", "7000");
    set.remember(m, "printer-busy-us");
    const pc::Profile next = set.over(p);
    pc::MemoryNvram store2;
    // A second machine with a store of its own plays the next power-on, so whatever it shows can
    // only come from the combined profile.
    Machine again{pc::Profile{}, store2};
    apply_faults(again, next);
    EXPECT_FALSE(again.lpt1.offline());
    EXPECT_EQ(again.lpt1.busy_ns(), 7'000'000u);
    // Stuck bits from the profile and from run time are joined, whereas for the busy time the last
    // value, 7000, replaces the earlier 5000.
    EXPECT_EQ(fault_value(again, "stuck-bits"), "2000:01:00,3000:00:80,3001:02:00");
}

}  // namespace kmqt::config
