// The configuration memory's image and the editor's flow on the virtual PC: the checksum, what
// a store writes, the summary lines, the machines without the editor, the editor's own stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/crt.h"
#include "setup/cmos_image.h"
#include "setup/cmos_setup.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"
#include "setup/setup_summary.h"
#include "setup_machine.h"

namespace kmqt {

class CmosImage : public ::testing::Test {
protected:
    testing::SetupMachine sm;
    // Sets registers 10h to 2Dh of the image only; the checksum bytes and the registers outside
    // the sum keep what they held.
    void fill_summed(uint8_t v) {
        for (unsigned r = kRegFirstSummed; r <= kRegLastSummed; ++r) image_put(static_cast<uint8_t>(r), v);
    }
};

// The range holds 30 registers, so all FFh gives 30 * 255 = 7650 = 1DE2h, stored as 1Dh and E2h.
// The PC/AT values add up to 11Fh. The last case puts FFh in registers outside the range, among
// them the old high checksum byte, and the sum must stay 0.
TEST_F(CmosImage, ChecksumIsTheSumOf10hTo2DhHighByteFirst) {
    struct Case {
        const char* name;
        uint8_t fill;
        std::initializer_list<std::pair<uint8_t, uint8_t>> set;
        uint8_t high, low;
    } cases[] = {
        {"all 00h", 0x00, {}, 0x00, 0x00},
        {"all FFh", 0xFF, {}, 0x1D, 0xE2},
        {"a PC/AT",
         0x00,
         {{0x10, 0x40}, {0x12, 0x10}, {0x14, 0x41}, {0x15, 0x80}, {0x16, 0x02}, {0x18, 0x0C}},
         0x01,
         0x1F},
        {"outside the sum", 0x00, {{0x0E, 0xFF}, {0x0F, 0xFF}, {0x2E, 0xFF}, {0x32, 0x20}, {0x3F, 0xFF}}, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The image carries over from case to case, so the range is refilled first and the case's
        // own registers are put on top.
        fill_summed(c.fill);
        for (auto [reg, v] : c.set) image_put(reg, v);
        cmos_checksum();
        EXPECT_EQ(image_get(kRegSumHigh), c.high);
        EXPECT_EQ(image_get(kRegSumLow), c.low);
    }
}

TEST_F(CmosImage, LoadTakes0EhTo3FhOnly) {
    cmos_load();
    // The chip has clock registers down here; the image must keep its zeros for them instead of
    // copying a running clock.
    for (uint8_t r = 0; r < kRegFirstLoaded; ++r) EXPECT_EQ(image_get(r), 0) << int{r};
    EXPECT_EQ(image_get(0x10), sm.cmos(0x10));
    EXPECT_EQ(image_get(0x32), 0x19);
}

// The registers are seeded before the load, so what the chip holds after the store shows which
// bytes pass through (shutdown, 33h to 3Fh) and which are replaced (status, checksum).
TEST_F(CmosImage, AStoreAfterTheLoadClearsTheStatusAndSumsAfresh) {
    sm.set_cmos(kRegStatus, 0xF4);
    sm.set_cmos(kRegShutdown, 0x03);
    sm.set_cmos(kRegSumLow, 0x00);  // a wrong checksum
    for (uint8_t r = 0x33; r <= 0x3F; ++r) sm.set_cmos(r, r);
    cmos_load();
    sm.set_cmos(0x20, 0x55);  // changed by something else after the load
    cmos_checksum();
    cmos_store();
    EXPECT_EQ(sm.cmos(kRegStatus), 0x00);
    EXPECT_EQ(sm.cmos(kRegShutdown), 0x03);
    // The store writes the image as loaded, so the 55h put in the chip afterwards is overwritten
    // with the earlier 00h.
    EXPECT_EQ(sm.cmos(0x20), 0x00);
    for (uint8_t r = 0x33; r <= 0x3F; ++r) EXPECT_EQ(sm.cmos(r), r);
    // Summed again from the chip's registers, not the image, so the stored checksum is held
    // against the bytes actually stored beside it.
    unsigned sum = 0;
    for (uint8_t r = kRegFirstSummed; r <= kRegLastSummed; ++r) sum += sm.cmos(r);
    EXPECT_EQ(sm.cmos(kRegSumHigh), sum >> 8);
    EXPECT_EQ(sm.cmos(kRegSumLow), sum & 0xFF);
}

namespace {

// The register accesses at ports 70h/71h in order: the index selected and whether it was read.
class PortLog : public pc::IoDevice {
public:
    // The wrapped device is borrowed, not owned; each access is passed on to it, so the chip
    // behaves as before while logged.
    explicit PortLog(pc::IoDevice* chip) : chip_(chip) {}
    struct Access {
        uint8_t index;
        bool write;
    };
    std::vector<Access> accesses;
    uint8_t in8(uint16_t port) override {
        if (port == 0x71) accesses.push_back({index_, false});
        return chip_->in8(port);
    }
    void out8(uint16_t port, uint8_t value) override {
        // Remembers the selected index, since a data access at 71h does not carry it: 0Eh sent to
        // 70h and then a read of 71h logs {0Eh, false}. The value is kept whole, so a select with
        // bit 7 set would log as 8Eh.
        if (port == 0x70) index_ = value;
        if (port == 0x71) accesses.push_back({index_, true});
        chip_->out8(port, value);
    }

    pc::IoDevice* chip() const { return chip_; }

private:
    pc::IoDevice* chip_;
    uint8_t index_ = 0;
};

}  // namespace

TEST_F(CmosImage, LoadAndStoreGoUpFrom0EhOneRegisterEach) {
    // The chip has to be fetched before the next line puts the log in its place.
    PortLog log(sm.m().ports.at(0x70));
    sm.m().ports.attach(0x70, 0x71, &log);
    cmos_load();
    cmos_checksum();
    cmos_store();
    // Put back before the first ASSERT, which can leave the test early: the log is a local and the
    // fixture's machine outlives it.
    sm.m().ports.attach(0x70, 0x71, log.chip());
    // 0Eh to 3Fh is 50 registers, read once and written once. The checksum between them works on
    // the image alone; a port access there would raise the count.
    ASSERT_EQ(log.accesses.size(), 100u);
    for (size_t i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.accesses[i].index, 0x0E + i);
        EXPECT_FALSE(log.accesses[i].write);
        EXPECT_EQ(log.accesses[50 + i].index, 0x0E + i);  // the status byte first, 2Eh and 2Fh 33rd and 34th
        EXPECT_TRUE(log.accesses[50 + i].write);
    }
}

// Register 10h holds drive A in the high nibble and B in the low one, 12h likewise C and D. A
// nibble of Fh in 12h takes the type from the drive's own type register, hence 47 and 200. The
// second drive shows as not installed whenever the first is absent: 04h hides B, and 0Fh hides D
// despite its type 200. In 14h, bits 4 and 5 choose the display line.
TEST_F(CmosImage, SummaryLinesFollowTheImage) {
    struct Case {
        uint8_t reg, value;
        int row;
        const char* line;
    } cases[] = {
        {0x10, 0x04, 6, "DISKETTE DRIVE A - NOT INSTALLED"},
        {0x10, 0x04, 7, "DISKETTE DRIVE B - NOT INSTALLED"},
        {0x10, 0x52, 6, "DISKETTE DRIVE A - 3.5 INCH HIGH CAPACITY MICRO ( 1.44Mb )"},
        {0x10, 0x52, 7, "DISKETTE DRIVE B - 5.25 INCH HIGH CAPACITY ( 1.2Mb )"},
        {0x10, 0x13, 7, "DISKETTE DRIVE B - 3.5 INCH MICRO ( 720Kb )"},
        {0x10, 0x1F, 7, "DISKETTE DRIVE B - 3.5 INCH HIGH CAPACITY MICRO ( 1.44Mb )"},
        {0x12, 0xF0, 8, "FIXED DISK DRIVE C - TYPE  47"},
        {0x12, 0xF0, 9, "FIXED DISK DRIVE D - NOT INSTALLED"},
        {0x12, 0x0F, 8, "FIXED DISK DRIVE C - NOT INSTALLED"},
        {0x12, 0x0F, 9, "FIXED DISK DRIVE D - NOT INSTALLED"},
        {0x12, 0x2F, 9, "FIXED DISK DRIVE D - TYPE 200"},
        {0x14, 0x01, 12, "PRIMARY DISPLAY IS :"},
        {0x14, 0x01, 13, "  - COLOR DISPLAY (80 COLUMNS)"},
        {0x14, 0x11, 13, "  - COLOR GRAPHICS ADAPTER (40 COLOMNS)"},
        {0x14, 0x21, 12, "PRIMARY DISPLAY IS ATTACHED TO:"},
        {0x14, 0x31, 13, "  - MONOCHROME DISPLAY ADAPTER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Reloading drops the register changed by the case before, so each line depends on one
        // change.
        cmos_load();
        image_put(kRegTypeC, 47);
        image_put(kRegTypeD, 200);
        image_put(c.reg, c.value);
        show_summary();
        EXPECT_EQ(sm.row(c.row), c.line);
    }
}

TEST(CmosSetup, OtherModelsGetTheMessageAndNoConfigurationAccess) {
    for (uint8_t model : {uint8_t{0xFE}, uint8_t{0xFB}, uint8_t{0xF8}, uint8_t{0xFF}}) {
        SCOPED_TRACE(int{model});
        pc::Profile p = testing::at_profile();
        p.model = model;
        testing::SetupMachine sm(p);
        // Counting starts before the editor is called, so even a single look at the configuration
        // ports would show.
        testing::PortCounter& ports = sm.count_cmos_ports();
        const uint64_t start = sm.m().now();
        cmos_setup();
        EXPECT_EQ(sm.row(0), "THE NON-VOLATILE RAM CONFIGURATION EDITOR");
        EXPECT_EQ(sm.row(1), "AVAILABLE ONLY ON AT-SYSTEMS.");
        EXPECT_EQ(sm.typist.waits, 0);
        EXPECT_EQ(ports.accesses, 0);
        // Machine time is in nanoseconds, so this is at least half a second.
        EXPECT_GE(sm.m().now() - start, 500'000'000ull);  // the pause, in machine time
    }
}

TEST(CmosSetup, RunsOnItsOwnStackAndGivesTheCallersBack) {
    testing::SetupMachine sm;
    pc::Machine& m = sm.m();
    const uint16_t ss = m.cpu.r.ss, sp = m.cpu.r.sp;
    bool own = true;
    sm.typist.on_wait = [&](pc::Machine&) {
        // The stack lies inside the data segment. SP may equal the end, where an empty stack
        // starts; one wait outside the range leaves own false for good.
        own = own && m.cpu.r.ss == crt::data_segment() && m.cpu.r.sp >= sd::stack.offset && m.cpu.r.sp <= sd::kEnd;
    };
    // Date, time, confirmation, the summary, then Esc at the save prompt.
    sm.type("\r\r\r\r\x1b");
    cmos_setup();
    EXPECT_TRUE(own);
    EXPECT_EQ(m.cpu.r.ss, ss);
    EXPECT_EQ(m.cpu.r.sp, sp);
    // Shows the session took every key; without waits, own would have stayed true untested.
    EXPECT_TRUE(sm.typist.keys.empty());
}

}  // namespace kmqt
