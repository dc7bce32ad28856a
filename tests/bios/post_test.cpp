// The diagnostic status byte: each bit from the CMOS contents against the hardware present.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bios/post.h"
#include "platform/pc/cmos_layout.h"

namespace kmqt::bios {

namespace cmos = pc::cmos;

namespace {

// Needed after any edit to bytes 10h to 2Dh, or the stale sum would add 0x40 to the status. The
// two checksum bytes lie outside the summed range, so storing them does not change the sum.
void fix_checksum(pc::CmosBytes& c) {
    uint16_t sum = cmos::checksum(c);
    c[cmos::kChecksumHigh] = static_cast<uint8_t>(sum >> 8);
    c[cmos::kChecksumLow] = static_cast<uint8_t>(sum);
}

}  // namespace

TEST(Post, ChecksumIsSumOf10hTo2DhHighByteFirst) {
    pc::CmosBytes c{};
    // 30 registers of 0xFF give 30 * 255 = 7650 = 0x1DE2. Leaving out either end of the range
    // would give 0x1CE3.
    for (int r = 0x10; r <= 0x2D; ++r) c[r] = 0xFF;
    EXPECT_EQ(cmos::checksum(c), 0x1DE2);
    c = {};
    // 0x40 + 0x10 + 0x41 + 0x80 + 0x02 + 0x0C = 0x11F: the sum carries past eight bits, so both
    // checksum bytes get a value other than zero.
    c[0x10] = 0x40, c[0x12] = 0x10, c[0x14] = 0x41, c[0x15] = 0x80, c[0x16] = 0x02, c[0x18] = 0x0C;
    c[0x0E] = 0xFF, c[0x32] = 0x19;  // outside the sum
    EXPECT_EQ(cmos::checksum(c), 0x011F);
    fix_checksum(c);
    EXPECT_EQ(c[0x2E], 0x01);
    EXPECT_EQ(c[0x2F], 0x1F);
}

// The rows also pin what is not an error: 40 against 80 columns on a colour display, a disk that
// is present but not configured, and a drive D configured without a C. The last row shows that
// findings add up and that a bad checksum does not suppress the comparisons: 0x40 + 0x20 + 0x10 +
// 0x04 = 0x74.
TEST(Post, EachStatusBitFromItsCause) {
    struct Case {
        const char* what;
        std::function<void(pc::Profile&)> machine;   // the hardware differs from the defaults
        std::function<void(pc::CmosBytes&)> memory;  // the CMOS differs (checksum kept good)
        bool lost, clock_ok, bad_sum;
        // Power loss sets 0x80 and also 0x40, even though the stored checksum is good, hence 0xC0.
        uint8_t status;
        // clang-format off
    } cases[] = {
        {"as set up", {}, {}, false, true, false, 0x00},
        {"power lost", {}, {}, true, true, false, 0xC0},
        {"power lost, no clock", {}, {}, true, false, false, 0xC4},
        {"checksum bad", {}, {}, false, true, true, 0x40},
        {"clock not running", {}, {}, false, false, false, 0x04},
        {"monochrome configured, colour present", {}, [](auto& c) { c[0x14] |= 0x30; }, false, true, false, 0x20},
        {"colour 40 columns on colour", {}, [](auto& c) { c[0x14] = (c[0x14] & 0xCF) | 0x10; }, false, true, false, 0x00},
        {"colour configured, monochrome present", [](auto& p) { p.primary = pc::Display::Mono; }, {}, false, true,
         false, 0x20},
        {"adapter ROM present, colour configured", [](auto& p) { p.option_rom = true; }, {}, false, true, false, 0x20},
        {"two diskettes configured, one present", {}, [](auto& c) { c[0x14] |= 0x40; }, false, true, false, 0x20},
        {"no diskettes configured, one present", {}, [](auto& c) { c[0x14] &= 0x3E; }, false, true, false, 0x20},
        {"base 512 configured, 640 present", {}, [](auto& c) { c[0x15] = 0x00, c[0x16] = 0x02; }, false, true, false,
         0x10},
        {"expansion configured, none present", {}, [](auto& c) { c[0x17] = 0x80; }, false, true, false, 0x10},
        {"fixed disk C configured, none present", {}, [](auto& c) { c[0x12] = 0x20; }, false, true, false, 0x08},
        {"fixed disk D configured, only C present", [](auto& p) { p.fixed_types = {2, 0}; },
         [](auto& c) { c[0x12] = 0x22; }, false, true, false, 0x08},
        {"drive D without a drive C is not looked at", {}, [](auto& c) { c[0x12] = 0x02; }, false, true, false, 0x00},
        {"fixed disk present but not configured", [](auto& p) { p.fixed_types = {2, 0}; }, [](auto& c) { c[0x12] = 0; },
         false, true, false, 0x00},
        {"options, time and memory", {}, [](auto& c) { c[0x14] |= 0x30, c[0x15] = 0; }, false, false, true, 0x74},
    };
    // clang-format on
    for (const Case& c : cases) {
        pc::Profile configured;
        // The CMOS is built from the unchanged profile and the hardware from a copy of it, so a
        // mismatch can come only from the row's own edits.
        pc::CmosBytes bytes = pc::cmos_defaults(configured);
        // An empty std::function throws when called, so rows without an edit are skipped here.
        if (c.memory) c.memory(bytes);
        fix_checksum(bytes);
        // Flipping one bit makes the stored sum differ from the computed one whatever its value.
        // It has to follow fix_checksum, which would undo it.
        if (c.bad_sum) bytes[cmos::kChecksumLow] ^= 1;
        pc::Profile present = configured;
        if (c.machine) c.machine(present);
        EXPECT_EQ(diagnostic_status(bytes, c.lost, c.clock_ok, actual_hardware(present)), c.status) << c.what;
    }
}

TEST(Post, FixedDiskFailureIsReportedEvenWithoutAFixedDisk) {
    pc::Profile p;
    Hardware hw = actual_hardware(p);
    // The default profile has no fixed disk and its CMOS configures none, so bit 0x08 can come
    // only from this flag.
    hw.fixed_disk_failed = true;
    EXPECT_EQ(diagnostic_status(pc::cmos_defaults(p), false, true, hw), 0x08);
}

TEST(Post, ReportHasTheAtsErrorForEachFinding) {
    FixedDiskFaults none, controller, drives;
    controller.controller = true;
    // The drives are marked failed too, so the lone 1782 line shows that a controller failure
    // replaces the lines for the drives.
    controller.drive = {true, true};
    drives.drive = {true, true};
    struct Case {
        // The bits do not map one to one to lines. 0x40 and 0x20 share a single 162 line, and 0xC4
        // gives only 161 although its checksum and clock bits are set.
        uint8_t status;
        FixedDiskFaults disks;
        std::vector<std::string> lines;
        // clang-format off
    } cases[] = {
        {0x00, none, {}},
        {0x03, none, {}},  // bits without a meaning
        {0xC4, controller, {"161-System Options Not Set-(Run SETUP)"}},
        {0x40, none, {"162-System Options Not Set-(Run SETUP)"}},
        {0x60, none, {"162-System Options Not Set-(Run SETUP)"}},
        {0x20, none, {"162-System Options Not Set-(Run SETUP)"}},
        {0x04, none, {"163-Time & Date Not Set-(Run SETUP)"}},
        {0x10, none, {"164-Memory Size Error-(Run SETUP)"}},
        {0x08, controller, {"1782-Disk Controller Failure"}},
        {0x08, drives, {"1780-Disk 0 Failure", "1781-Disk 1 Failure"}},
        {0x7C, drives, {"162-System Options Not Set-(Run SETUP)", "163-Time & Date Not Set-(Run SETUP)",
                        "164-Memory Size Error-(Run SETUP)", "1780-Disk 0 Failure", "1781-Disk 1 Failure"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh report for each case keeps lines of earlier cases out of the comparison.
        PowerOnReport report;
        report_cmos(c.status, c.disks, report);
        // The cast to int makes the stream print a number; a uint8_t would come out as a
        // character.
        EXPECT_EQ(report.lines(), c.lines) << std::hex << int{c.status};
    }
}

TEST(Post, FixedDiskFaultsNameTheDrive) {
    pc::Profile p;
    Hardware hw = actual_hardware(p);
    pc::CmosBytes c = pc::cmos_defaults(p);
    // The high nibble is the type of drive C, the low nibble that of drive D.
    c[cmos::kFixedDisks] = 0x22;  // C and D configured, neither present
    FixedDiskFaults f = fixed_disk_faults(c, hw);
    EXPECT_FALSE(f.controller);
    EXPECT_EQ(f.drive, (std::array<bool, 2>{true, true}));
    // With C now present only D is still missing, so the first fault clears and the second stays.
    hw.fixed = {2, 0};
    EXPECT_EQ(fixed_disk_faults(c, hw).drive, (std::array<bool, 2>{false, true}));
    c[cmos::kFixedDisks] = 0x02;  // D alone is not looked at
    // The hardware is worked out anew because hw now has a drive C.
    EXPECT_FALSE(fixed_disk_faults(c, actual_hardware(p)).any());
}

TEST(Post, DefaultsMatchTheirProfile) {
    struct Case {
        const char* what;
        std::function<void(pc::Profile&)> set;
        // clang-format off
    } cases[] = {
        {"default AT", [](auto&) {}},
        {"monochrome, two diskettes, 512 KB, 1 MB expansion",
         [](auto& p) {
             p.primary = pc::Display::Mono;
             p.diskette_types = {2, 4};
             p.base_kb = 512;
             p.expansion_kb = 1024;
         }},
        {"adapter ROM, no diskettes, fixed disks 47 and 2",
         [](auto& p) {
             p.option_rom = true;
             p.diskette_types = {0, 0};
             p.fixed_types = {47, 2};
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        pc::Profile p;
        c.set(p);
        pc::CmosBytes bytes = pc::cmos_defaults(p);
        // Both sides come from the same profile, so a zero status means that cmos_defaults and
        // actual_hardware agree on display, diskettes, memory and disks.
        EXPECT_EQ(diagnostic_status(bytes, false, true, actual_hardware(p)), 0x00) << c.what;
        EXPECT_EQ(bytes[0x0E], 0x00) << c.what;
        EXPECT_EQ(bytes[0x0D], 0x80) << c.what;
        EXPECT_EQ(bytes[0x32], 0x19) << c.what;
    }
    pc::Profile p;
    p.fixed_types = {47, 2};
    pc::CmosBytes bytes = pc::cmos_defaults(p);
    // Type 47 does not fit in a nibble: drive C's nibble holds 0xF and the real type goes to
    // register 19h, in binary. Type 2 fits and stays in the low nibble.
    EXPECT_EQ(bytes[0x12], 0xF2);
    EXPECT_EQ(bytes[0x19], 47);
    // The last second of that day in UTC, so a clock start rounded up would already fall in March.
    p.clock_start = 951868799;  // 2000-02-29
    // Century and year are separate BCD bytes: 2000 is 0x20 here and 0x00 in register 09h, where
    // the default start gave century 0x19.
    EXPECT_EQ(pc::cmos_defaults(p)[0x32], 0x20);
    EXPECT_EQ(pc::cmos_defaults(p)[0x09], 0x00);
}

}  // namespace kmqt::bios
