// INT 13h against the chips: the diskette services (through INT 40h) and the fixed disk
// services reading, writing, verifying and formatting real images through the controllers'
// ports, their status codes for each way a chip reports trouble, the drive parameters and
// types, the change line, the media found by data rate, the motor's time-out, and what the
// power-on test of the disks leaves in the CMOS status byte and on the screen.
#include <memory>
#include <string>
#include <vector>

#include "bios_fixture.h"
#include "platform/bios/display.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/disk_image.h"
#include "platform/pc/diskette_media.h"

namespace kmqt::bios {

namespace {

constexpr uint16_t kBuf = 0x2000;  // ES of the transfers; BX 0

// A diskette whose sectors begin with their C, H, R.
std::unique_ptr<pc::MemoryImage> diskette(const pc::DisketteFormat& f) {
    auto img = std::make_unique<pc::MemoryImage>(f.bytes());
    for (unsigned c = 0; c < f.cylinders; ++c)
        for (unsigned h = 0; h < f.heads; ++h)
            for (unsigned r = 1; r <= f.sectors; ++r) {
                const uint8_t id[] = {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r)};
                // Sectors lie in the image by cylinder, then head, then sector, and R counts from
                // 1. With 2 heads and 15 sectors, C 5, H 1, R 7 is block (5 * 2 + 1) * 15 + 6 =
                // 171, at byte 87552. Only the first three bytes of each sector are written.
                img->write(((uint64_t{c} * f.heads + h) * f.sectors + r - 1) * 512, id, 3);
            }
    return img;
}

}  // namespace

class DiskBios : public BiosTest {
protected:
    std::unique_ptr<pc::MemoryImage> a = diskette(pc::native_format(2));
    // 615 cylinders * 4 heads * 17 sectors * 512 bytes. The drive parameters report one cylinder
    // less, since the last is the diagnostic one.
    std::unique_ptr<pc::MemoryImage> c = std::make_unique<pc::MemoryImage>(21411840);

    void SetUp() override {
        // One fixed disk of type 2 and no second one. The base constructor derived the CMOS
        // contents before this change, so they have to be derived again before the machine is
        // built from them.
        profile.fixed_types = {2, 0};
        nvram.bytes = pc::cmos_defaults(profile);
        // Fixed disk sectors of a few cylinders begin with their cylinder (low, high), head, sector.
        for (unsigned cyl : {0u, 1u, 100u, 613u, 614u})
            for (unsigned h = 0; h < 4; ++h)
                for (unsigned s = 1; s <= 17; ++s) {
                    // The cylinder needs two bytes because it can exceed 255: 613 is 265h and is
                    // stored as 65h, 02h.
                    const uint8_t id[] = {static_cast<uint8_t>(cyl), static_cast<uint8_t>(cyl >> 8),
                                          static_cast<uint8_t>(h), static_cast<uint8_t>(s)};
                    c->write(((uint64_t{cyl} * 4 + h) * 17 + s - 1) * 512, id, 4);
                }
        media.drives[0] = a.get();
        media.drives[2] = c.get();
        // The base SetUp is not called, so this is the first boot, and it comes after the profile
        // and the CMOS have their final values.
        boot();
    }
    // INT 13h function `fn`: AL sectors, cylinder, sector, head, drive, to or from kBuf:bx.
    pc::Machine::CallResult io(uint8_t fn, uint8_t drive, uint8_t count = 1, unsigned cyl = 0, uint8_t sector = 1,
                               uint8_t head = 0, uint16_t bx = 0, uint16_t es = kBuf) {
        cpu::Registers r{};
        r.ah() = fn;
        r.al() = count;
        r.ch() = static_cast<uint8_t>(cyl);
        // CH takes the low eight bits of the cylinder, and the top two bits of CL take bits 8 and
        // 9. For cylinder 614 (266h) and sector 1, CH is 66h and CL is 80h | 1 = 81h.
        r.cl() = static_cast<uint8_t>(sector | (cyl >> 2 & 0xC0));
        r.dh() = head;
        r.dl() = drive;
        r.es = es;
        r.bx = bx;
        return call(0x13, r);
    }
    // `at` is a byte offset from the start of the buffer, so byte n of the k-th sector read (from
    // 0) is buf(k * 512 + n).
    uint8_t buf(uint32_t at) { return m->mem.read8(pc::linear(kBuf, 0) + at); }
    static bool cf(const pc::Machine::CallResult& r) { return r.flags & cpu::kCF; }
    // The diskette's change line is active after power-on: the first access reports it.
    void past_the_change() { EXPECT_EQ(io(0x02, 0x00).r.ah(), 0x06); }
    // The rows are joined without line ends and the attributes dropped. A message can be searched
    // for wherever it stands, without knowing its row.
    std::string screen() {
        const pc::Screen s = read_screen(*m);
        std::string text;
        for (const auto& row : s.cells)
            for (const pc::Cell& cell : row) text.push_back(static_cast<char>(cell.ch));
        return text;
    }
};

TEST_F(DiskBios, DisketteReadAfterTheChangeThenASectorAndATrackOnBothHeads) {
    auto first = io(0x02, 0x00);
    EXPECT_EQ(first.r.ah(), 0x06) << "the change line since power-on";
    EXPECT_TRUE(cf(first));
    // The change was reported once and is now used up: the same service succeeds without a reset
    // by the caller. The three bytes checked are the sector's own cylinder, head and number.
    auto r = io(0x02, 0x00, 1, 5, 7, 1);
    EXPECT_EQ(r.r.ah(), 0x00);
    EXPECT_EQ(r.r.al(), 1);
    EXPECT_FALSE(cf(r));
    EXPECT_EQ(buf(0), 5);
    EXPECT_EQ(buf(1), 1);
    EXPECT_EQ(buf(2), 7);
    // Head 0 holds 15 sectors, so a read of 18 goes on with sectors 1 to 3 of head 1. The sector
    // at index 17 is therefore number 3.
    r = io(0x02, 0x00, 18, 0, 1, 0);
    EXPECT_EQ(r.r.ah(), 0x00);
    EXPECT_EQ(r.r.al(), 18);
    EXPECT_EQ(buf(15 * 512 + 1), 1) << "sector 16 of the read is head 1's first";
    EXPECT_EQ(buf(17 * 512 + 2), 3);
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kDisketteStatus)), 0);
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kMediaState)), 0x15) << "500 kb/s, 1.2 MB established";
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kDisketteCylinder)), 0);
}

TEST_F(DiskBios, DisketteWriteVerifyAndReadBack) {
    past_the_change();
    for (uint32_t i = 0; i < 1024; ++i) m->mem.write8(pc::linear(kBuf, 0) + i, static_cast<uint8_t>(i * 3));
    auto w = io(0x03, 0x00, 2, 40, 14, 1);
    EXPECT_EQ(w.r.ah(), 0x00);
    EXPECT_EQ(w.r.al(), 2);
    uint8_t s[512];
    // Block (40 * 2 + 1) * 15 + 14 is sector 15, the second of the two written. Reading the image
    // directly checks the write without relying on the BIOS read.
    ASSERT_TRUE(a->read(((40 * 2 + 1) * 15 + 14) * 512, s, 512));
    EXPECT_EQ(s[10], static_cast<uint8_t>((512 + 10) * 3)) << "the second sector, at head 1 sector 15";
    EXPECT_EQ(io(0x04, 0x00, 2, 40, 14, 1).r.ah(), 0x00);
    // Clears the buffer, otherwise the comparison after the read could pass on the bytes left from
    // the write.
    m->mem.fill(pc::linear(kBuf, 0), 0, 1024);
    EXPECT_EQ(io(0x02, 0x00, 2, 40, 14, 1).r.ah(), 0x00);
    EXPECT_EQ(buf(700), static_cast<uint8_t>(700 * 3));
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kDisketteCylinder)), 40);
}

TEST_F(DiskBios, DisketteErrorsAsTheAtReportsThem) {
    past_the_change();
    // A case without `fault` gets its error from the request alone. At BX FF00h the 512 bytes
    // start at linear 2FF00h and pass 30000h, and sector 16 does not exist on a track of 15.
    struct Case {
        const char* what;
        const char* fault;
        const char* value;
        uint8_t fn, sector;
        uint16_t bx;
        uint8_t status;
    } cases[] = {
        {"a transfer across a 64 KB boundary", nullptr, nullptr, 0x02, 1, 0xFF00, 0x09},
        {"a sector the track lacks", nullptr, nullptr, 0x02, 16, 0, 0x04},
        {"a write-protected diskette", "diskette-write-protected", "A", 0x03, 1, 0, 0x03},
        {"a bad sector", "diskette-bad-sector", "A:0/0/3", 0x02, 3, 0, 0x10},
        {"a head that lands on the next track", "diskette-seek-error", "A", 0x02, 1, 0, 0x04},
        {"no diskette", "diskette-missing", "A", 0x02, 1, 0, 0x80},
        {"zero sectors", nullptr, nullptr, 0x02, 1, 0, 0x01},
    };
    for (const Case& k : cases) {
        if (k.fault) config::apply_fault(*m, k.fault, k.value);
        // The seek case asks for cylinder 5 so that the head has to move; the others stay on
        // cylinder 0.
        const uint8_t cyl = k.fault && std::string(k.fault) == "diskette-seek-error" ? 5 : 0;
        // The zero count is chosen by the case's label, so renaming that case would change what it
        // tests.
        auto r = io(k.fn, 0x00, std::string(k.what) == "zero sectors" ? 0 : 1, cyl, k.sector, 0, k.bx);
        EXPECT_EQ(r.r.ah(), k.status) << k.what;
        EXPECT_TRUE(cf(r)) << k.what;
        // Has to come before the clean-up below, whose reset and read leave statuses of their own.
        // The helper leaves DL at 0, which selects the diskette's status.
        EXPECT_EQ(call(0x13, ah(0x01)).r.ah(), k.status) << k.what << ": the status of the last operation";
        if (k.fault) config::apply_fault(*m, k.fault, "off");
        // The reset and a read whose result is ignored bring the drive back to a ready state, so
        // that the next case sees its own error and not a leftover one.
        io(0x00, 0x00);
        io(0x02, 0x00);  // past a change the fault made
    }
}

TEST_F(DiskBios, ADeadDisketteControllerFailsTheResetAndTimesOut) {
    config::apply_fault(*m, "diskette-controller-dead", "on");
    EXPECT_EQ(io(0x00, 0x00).r.ah(), 0x20);
    // The change line is still active from power-on, yet the read reports the time-out and not
    // 06h: with a dead controller it never gets that far.
    EXPECT_EQ(io(0x02, 0x00).r.ah(), 0x80);
}

TEST_F(DiskBios, DisketteFormatThenTheFillReadsBack) {
    past_the_change();
    for (uint8_t s = 0; s < 15; ++s) {
        // One address field for each sector: cylinder, head, sector number and size code. Code 2
        // stands for 128 << 2 = 512 bytes.
        const uint8_t field[] = {10, 0, static_cast<uint8_t>(s + 1), 2};
        m->mem.load(pc::linear(kBuf, 0) + 4u * s, field, 4);
    }
    // This function takes a diskette type in AL, passed here through the parameter that is
    // otherwise the sector count. It is set before the format.
    EXPECT_EQ(io(0x17, 0x00, 3).r.ah(), 0x00) << "1.2 MB in its drive";
    EXPECT_EQ(io(0x05, 0x00, 15, 10, 1, 0).r.ah(), 0x00);
    // Reads from the middle of the track and checks the first and last byte, so the fill has to
    // cover a whole sector.
    EXPECT_EQ(io(0x02, 0x00, 1, 10, 9, 0).r.ah(), 0x00);
    EXPECT_EQ(buf(0), 0xF6);
    EXPECT_EQ(buf(511), 0xF6);
}

TEST_F(DiskBios, A360KbDisketteInThe12MbDriveIsFoundAt300KbPerSecond) {
    auto small = diskette(pc::native_format(1));
    m->diskette.insert(0, small.get());
    // Putting in another diskette raises the change line again, so the first read only reports
    // that.
    EXPECT_EQ(io(0x02, 0x00).r.ah(), 0x06);
    // The diskette has 40 cylinders and the drive 80, so the BIOS steps twice for each one.
    // Cylinder 20 is at head position 40, the value checked in the data area below.
    auto r = io(0x02, 0x00, 1, 20, 9, 1);
    EXPECT_EQ(r.r.ah(), 0x00);
    EXPECT_EQ(buf(0), 20);
    EXPECT_EQ(buf(2), 9);
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kMediaState)), 0x74) << "300 kb/s, double step, established";
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kDisketteCylinder)), 40) << "the head position";
}

TEST_F(DiskBios, DisketteParametersTypeAndChangeLine) {
    // CH and DH are the highest cylinder and head, counted from 0, while CL is the number of
    // sectors. DL is the number of drives, and ES:DI points to the parameter table in ROM.
    auto p = io(0x08, 0x00);
    EXPECT_FALSE(cf(p));
    EXPECT_EQ(p.r.bl(), 2);
    EXPECT_EQ(p.r.ch(), 79);
    EXPECT_EQ(p.r.cl(), 15);
    EXPECT_EQ(p.r.dh(), 1);
    EXPECT_EQ(p.r.dl(), 1);
    EXPECT_EQ(p.r.es, 0xF000);
    EXPECT_EQ(p.r.di, 0xEFC7);
    // For a drive that is not there, the type and the geometry come back as zeros.
    auto b = io(0x08, 0x01);
    EXPECT_EQ(b.r.bl(), 0);
    EXPECT_EQ(b.r.cx, 0);
    EXPECT_EQ(io(0x15, 0x00).r.ah(), 2) << "a drive with a change line";
    EXPECT_EQ(io(0x15, 0x01).r.ah(), 0) << "no drive B";
    // Asking for the change does not clear it; only an access such as the read below does.
    EXPECT_EQ(io(0x16, 0x00).r.ah(), 0x06);
    io(0x02, 0x00);  // the change is seen and the line reset
    EXPECT_EQ(io(0x16, 0x00).r.ah(), 0x00);
    config::apply_fault(*m, "diskette-change-line-stuck", "A");
    EXPECT_EQ(io(0x16, 0x00).r.ah(), 0x06);
    // Function 18h takes the highest cylinder in CH and the sectors per track in CL: 39 and 9
    // describe 40 cylinders of 9 sectors.
    cpu::Registers r{};
    r.ah() = 0x18;
    r.ch() = 39;
    r.cl() = 9;
    r.dl() = 0;
    auto t = call(0x13, r);
    EXPECT_EQ(t.r.ah(), 0x00) << "360 KB in the 1.2 MB drive";
    EXPECT_EQ(t.r.es, 0xF000);
    // Byte 4 of a diskette parameter table is the sectors per track, so the table returned has to
    // be the one for 9 sectors and not the drive's usual one.
    EXPECT_EQ(m->mem.peek8({t.r.es, static_cast<uint16_t>(t.r.di + 4)}), 9);
    // `r` was passed by value, so AH still holds 18h and only the geometry changes.
    r.cl() = 18;
    r.ch() = 79;
    EXPECT_EQ(call(0x13, r).r.ah(), 0x0C) << "1.44 MB is no diskette for this drive";
    // An unknown diskette type and an unknown function number both give 01h, invalid request.
    EXPECT_EQ(io(0x17, 0x00, 9).r.ah(), 0x01);
    EXPECT_EQ(io(0x42, 0x00).r.ah(), 0x01);
}

TEST_F(DiskBios, TheDisketteMotorGoesOffAfterItsTime) {
    past_the_change();
    // The access has started the motor. The BIOS data area and the drive itself are both checked,
    // since the status bit alone would not show that the drive obeyed.
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kMotorStatus)) & 0x01, 0x01);
    EXPECT_TRUE(m->diskette.drive(0).motor());
    // 3 seconds, longer than the motor is left running after an access.
    m->sleep(3'000'000'000ull);
    // The low four bits are the motors of all drives, so none may still be marked as on.
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kMotorStatus)) & 0x0F, 0x00);
    EXPECT_FALSE(m->diskette.drive(0).motor());
}

TEST_F(DiskBios, FixedDiskReadWriteVerify) {
    // Sector 17 is the last of its track, so the second sector comes from head 3, sector 1.
    auto r = io(0x02, 0x80, 2, 100, 17, 2);
    EXPECT_EQ(r.r.ah(), 0x00);
    EXPECT_EQ(r.r.al(), 2);
    EXPECT_EQ(buf(0), 100);
    EXPECT_EQ(buf(2), 2);
    EXPECT_EQ(buf(3), 17);
    EXPECT_EQ(buf(512 + 2), 3) << "the next head";
    EXPECT_EQ(buf(512 + 3), 1);
    for (uint32_t i = 0; i < 512; ++i) m->mem.write8(pc::linear(kBuf, 0) + i, static_cast<uint8_t>(~i));
    // Cylinder 614 is the diagnostic one: the parameters do not count it, but it can still be read
    // and written.
    EXPECT_EQ(io(0x03, 0x80, 1, 614, 1, 0).r.ah(), 0x00);
    uint8_t s[512];
    ASSERT_TRUE(c->read(614ull * 4 * 17 * 512, s, 512));
    EXPECT_EQ(s[9], static_cast<uint8_t>(~9));
    // 68 sectors are 4 heads of 17, the whole cylinder in one request.
    EXPECT_EQ(io(0x04, 0x80, 68, 614, 1, 0).r.ah(), 0x00);
    EXPECT_EQ(io(0x02, 0x80, 1, 0, 1, 0, 0xFF00).r.ah(), 0x09) << "past the end of the segment";
}

TEST_F(DiskBios, FixedDiskParametersAndType) {
    auto p = io(0x08, 0x80);
    EXPECT_FALSE(cf(p));
    EXPECT_EQ(p.r.ch(), 613 & 0xFF) << "the last cylinder is the diagnostic one";
    // 613 >> 2 is 99h, whose top two bits are 80h. With 17 sectors (11h), CL is 91h.
    EXPECT_EQ(p.r.cl(), 17 | ((613 >> 2) & 0xC0));
    EXPECT_EQ(p.r.dh(), 3);
    EXPECT_EQ(p.r.dl(), 1);
    auto t = io(0x15, 0x80);
    EXPECT_EQ(t.r.ah(), 3);
    // CX is the high word of the sector count: 614 * 4 * 17 = 41752 gives CX 0 and DX A318h.
    EXPECT_EQ(uint32_t{t.r.cx} << 16 | t.r.dx, 614u * 4 * 17);
    // Three services answer differently for a disk that is not there: type 0, status 07h for the
    // parameters and 01h for a read.
    EXPECT_EQ(io(0x15, 0x81).r.ah(), 0);
    EXPECT_EQ(io(0x08, 0x81).r.ah(), 0x07);
    EXPECT_EQ(io(0x02, 0x81).r.ah(), 0x01) << "no second fixed disk";
    for (uint8_t fn : {0x00, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x14}) EXPECT_EQ(io(fn, 0x80).r.ah(), 0x00) << int(fn);
    EXPECT_EQ(io(0x06, 0x80).r.ah(), 0x01);
}

TEST_F(DiskBios, FixedDiskErrorsAsTheAtReportsThem) {
    struct Case {
        const char* fault;
        const char* value;
        uint8_t fn;
        unsigned cyl;
        uint8_t status;
    } cases[] = {
        {"fixed-disk-bad-sector", "C:100/0/1", 0x02, 100, 0x10},
        {"fixed-disk-bad-sector", "C:100/0/1", 0x04, 100, 0x10},
        {"fixed-disk-seek-error", "C", 0x02, 100, 0x04},
        {"fixed-disk-irq-dead", "on", 0x02, 100, 0x80},
    };
    for (const Case& k : cases) {
        config::apply_fault(*m, k.fault, k.value);
        auto r = io(k.fn, 0x80, 1, k.cyl, 1, 0);
        EXPECT_EQ(r.r.ah(), k.status) << k.fault;
        EXPECT_TRUE(cf(r));
        // DL has to be 80h, because the last status is asked for by drive; the fixture's `ah`
        // helper would leave it at 0 and ask for the diskette's.
        EXPECT_EQ(call(0x13,
                       [] {
                           cpu::Registers s{};
                           s.ah() = 0x01;
                           s.dl() = 0x80;
                           return s;
                       }())
                      .r.ah(),
                  k.status);
        // The fault is taken away before the reset, so that the reset finds a working controller
        // for the next case.
        config::apply_fault(*m, k.fault, "off");
        io(0x0D, 0x80);
    }
    EXPECT_EQ(io(0x02, 0x80, 0).r.ah(), 0x01) << "zero sectors";
    // This fault is never switched off, so it has to stay last in the test. The controller's
    // self-test, the reset and a read each report it with a status of their own.
    config::apply_fault(*m, "fixed-disk-failure", "on");
    EXPECT_EQ(io(0x14, 0x80).r.ah(), 0x20);
    EXPECT_EQ(io(0x0D, 0x80).r.ah(), 0x05);
    EXPECT_EQ(io(0x02, 0x80).r.ah(), 0x01) << "the failed controller aborts it";
}

TEST_F(DiskBios, FixedDiskReadOnlyImageIsAWriteFault) {
    c->set_read_only(true);
    // The write fails with CCh, while the read after it still succeeds: only writing is refused.
    EXPECT_EQ(io(0x03, 0x80).r.ah(), 0xCC);
    EXPECT_EQ(io(0x02, 0x80).r.ah(), 0x00);
}

TEST_F(DiskBios, FixedDiskLongSectorsCarryTheirEcc) {
    // A long read returns 516 bytes, the 512 of data and then 4 of ECC, at 512 to 515.
    EXPECT_EQ(io(0x0A, 0x80, 1, 1, 5, 0).r.ah(), 0x00);
    EXPECT_EQ(buf(0), 1);
    buf(514);
    // Flips one bit in the last ECC byte and leaves the data alone. The long write stores both as
    // given, so the error shows only when a normal read checks one against the other.
    m->mem.write8(pc::linear(kBuf, 0) + 515, static_cast<uint8_t>(buf(515) ^ 0x10));
    EXPECT_EQ(io(0x0B, 0x80, 1, 1, 5, 0).r.ah(), 0x00);
    EXPECT_EQ(io(0x02, 0x80, 1, 1, 5, 0).r.ah(), 0x10) << "the ECC written does not fit the data";
}

TEST_F(DiskBios, FixedDiskFormatTrack) {
    // The table for the track has two bytes for each sector: a flag, 0 for a good sector, and the
    // sector number, here 1 to 17 in order.
    for (unsigned i = 0; i < 17; ++i) {
        m->mem.write8(pc::linear(kBuf, 0) + 2 * i, 0x00);
        m->mem.write8(pc::linear(kBuf, 0) + 2 * i + 1, static_cast<uint8_t>(i + 1));
    }
    EXPECT_EQ(io(0x05, 0x80, 1, 1, 0, 2).r.ah(), 0x00);
    EXPECT_EQ(io(0x02, 0x80, 1, 1, 3, 2).r.ah(), 0x00);
    // SetUp wrote the cylinder, 1, into this byte, so a zero shows that the format has cleared the
    // sector.
    EXPECT_EQ(buf(0), 0) << "a formatted sector reads zeros";
}

TEST_F(DiskBios, PowerOnTestFindsWhatTheConfigurationPromisesAndShowsIt) {
    // `type_c` goes to CMOS byte 12h, whose high half is the type of the first fixed disk: 20h is
    // type 2, which fits the image, and 30h claims type 3.
    struct Case {
        const char* what;
        uint8_t type_c;
        const char* fault;
        uint8_t status;
        const char* shown;
    } cases[] = {
        {"the right type", 0x20, nullptr, 0x00, nullptr},
        {"a larger type", 0x30, nullptr, 0x08, "1790-Disk 0 Error"},
        {"a failing controller", 0x20, "fixed-disk-failure", 0x08, "1782-Disk Controller Failure"},
        {"a dead fixed disk interrupt", 0x20, "fixed-disk-irq-dead", 0x08, "1780-Disk 0 Failure"},
        {"a dead diskette controller", 0x20, "diskette-controller-dead", 0x00, "601-Diskette Error"},
    };
    for (const Case& k : cases) {
        profile.faults.clear();
        // boot applies the profile's faults before the power-on test runs, so that test meets them
        // itself.
        if (k.fault) profile.faults.emplace_back(k.fault, "on");
        nvram.bytes = pc::cmos_defaults(profile);
        (*nvram.bytes)[0x12] = k.type_c;
        // The type byte was changed behind the checksum's back, so it is computed again and stored
        // high byte first. With the old sum, the power-on test would find the CMOS contents
        // invalid.
        const uint16_t sum = pc::cmos::checksum(*nvram.bytes);
        (*nvram.bytes)[0x2E] = static_cast<uint8_t>(sum >> 8);
        (*nvram.bytes)[0x2F] = static_cast<uint8_t>(sum);
        // Keys left from the case before would otherwise be typed into this one.
        front.keys.clear();
        front.type_keys({0x3B00});  // F1, should the power-on screen wait for it
        // With the screen option on, boot connects the typist before power-on, so the queued key
        // can answer a prompt.
        boot({true, false});
        // Only trouble with the fixed disk sets 08h. The dead diskette controller shows its
        // message but leaves the byte at 0.
        EXPECT_EQ(cmos(0x0E), k.status) << k.what;
        if (k.shown) {
            EXPECT_NE(screen().find(k.shown), std::string::npos) << k.what;
        }
        // The fixed disk is still counted in every case, also when its test has failed.
        EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kFixedDiskCount)), 1) << k.what;
    }
}

}  // namespace kmqt::bios
