// Equipment, memory sizes, the AT system services, and the disk services of a machine without
// media.
#include "bios_fixture.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

// Calls a booted machine's services by software interrupt and checks the registers, carry flag,
// guest memory and exceptions that come back. The constructor sets the profile first and makes the
// CMOS defaults from it, so the saved configuration agrees with the 1024 KB fitted. For a block
// move, descriptors() writes the table into guest memory and move() points ES:SI at it. The table
// must therefore be written before the move, and each new pair of addresses needs a new table.
class System : public BiosTest {
protected:
    System() {
        profile.expansion_kb = 1024;
        nvram.bytes = pc::cmos_defaults(profile);
    }
    // A descriptor table for INT 15h/87h at 1000:0000.
    void descriptors(uint32_t from, uint32_t to, uint16_t limit = 0xFFFF) {
        // Six descriptors of 8 bytes; clearing them all leaves nothing of an earlier table in the
        // entries not filled below.
        m->mem.fill(0x10000, 0, 48);
        auto put = [&](uint32_t at, uint32_t base) {
            m->mem.write16(at, limit);
            // The 24-bit base is split: 0x100000 puts 0x0000 in this word and 0x10 in the byte
            // after it.
            m->mem.write16(at + 2, static_cast<uint16_t>(base));
            m->mem.write8(at + 4, static_cast<uint8_t>(base >> 16));
            // Access byte of a present, writable data segment.
            m->mem.write8(at + 5, 0x93);
        };
        put(0x10010, from);
        put(0x10018, to);
    }
    // CX counts words, so move(4) copies 8 bytes.
    pc::Machine::CallResult move(uint16_t words) {
        cpu::Registers r = ah(0x87);
        r.es = 0x1000;
        r.si = 0;
        r.cx = words;
        return call(0x15, r);
    }
};

TEST_F(System, EquipmentAndMemorySizes) {
    // 0x4421 has bit 0 for diskettes, 10b in bits 4-5 for 80x25 colour, 2 in bits 9-11 for the
    // serial ports and 1 in bits 14-15 for the printer.
    EXPECT_EQ(call(0x11).r.ax, 0x4421);
    EXPECT_EQ(call(0x12).r.ax, 640);
    auto ext = call(0x15, ah(0x88));
    EXPECT_EQ(ext.r.ax, 1024);
    EXPECT_FALSE(ext.flags & cpu::kCF);
}

TEST_F(System, ConfigurationTableNamesTheModel) {
    auto c = call(0x15, ah(0xC0));
    EXPECT_FALSE(c.flags & cpu::kCF);
    EXPECT_EQ(c.r.ah(), 0);
    pc::FarPtr t{c.r.es, c.r.bx};
    EXPECT_EQ(m->mem.peek16(t), 8);
    EXPECT_EQ(m->mem.peek8(t + 2), 0xFC);
    EXPECT_EQ(m->mem.peek8(t + 3), 0x00);
    EXPECT_EQ(m->mem.peek8(t + 5) & 0x70, 0x70);
}

TEST_F(System, UnsupportedFunctionsSetCarryWith86h) {
    for (uint8_t fn : {uint8_t{0x89}, uint8_t{0x83}, uint8_t{0x24}}) {
        auto r = call(0x15, ah(fn));
        EXPECT_TRUE(r.flags & cpu::kCF) << std::hex << int(fn);
        EXPECT_EQ(r.r.ah(), 0x86) << std::hex << int(fn);
    }
}

TEST_F(System, WaitLetsMachineTimePass) {
    cpu::Registers r = ah(0x86);
    // CX:DX is one 32-bit count: 0x000F4240 is 1,000,000.
    r.cx = 0x000F;
    r.dx = 0x4240;  // 1,000,000 microseconds
    uint64_t before = m->now();
    EXPECT_FALSE(call(0x15, r).flags & cpu::kCF);
    EXPECT_GE(m->now() - before, 1'000'000'000u);
    EXPECT_LT(m->now() - before, 1'100'000'000u);
}

TEST_F(System, BlockMoveReachesExtendedMemoryWhateverTheA20Gate) {
    ASSERT_FALSE(m->a20());
    for (int i = 0; i < 8; ++i) m->mem.write8(0x20000 + i, static_cast<uint8_t>(0xA0 + i));
    // With the gate off, address 0x100000 would wrap to 0, so the eight bytes there are kept to
    // show that the move did not land on them.
    uint64_t low = m->mem.read32(0) | uint64_t{m->mem.read32(4)} << 32;
    descriptors(0x20000, 0x100000);
    auto r = move(4);
    EXPECT_FALSE(r.flags & cpu::kCF);
    EXPECT_EQ(r.r.ah(), 0);
    EXPECT_EQ(m->mem.read8(0x100000), 0xA0);
    EXPECT_EQ(m->mem.read8(0x100007), 0xA7);
    EXPECT_EQ(m->mem.read32(0) | uint64_t{m->mem.read32(4)} << 32, low);  // no wrap to 0
    EXPECT_FALSE(m->a20());

    // The way back, from extended to conventional memory, using the bytes the first move left at
    // 0x100000.
    descriptors(0x100000, 0x30000);
    move(4);
    EXPECT_EQ(m->mem.read8(0x30003), 0xA3);
}

TEST_F(System, BlockMovePastADescriptorLimitFails) {
    // Limit 7 covers offsets 0 to 7, four words; the fifth would need offsets 8 and 9.
    descriptors(0x20000, 0x100000, 0x0007);
    auto r = move(5);
    EXPECT_TRUE(r.flags & cpu::kCF);
    EXPECT_EQ(r.r.ah(), 0x02);
    descriptors(0x20000, 0x100000);
    EXPECT_EQ(move(0x8000).r.ah(), 0x00);  // a full 64 KB
    EXPECT_EQ(move(0x8001).r.ah(), 0x02);
}

// A parity error on the way is reported (AH=01h) with the checks reset; the NMI, masked during
// the move, is let through again after it, as the AT's BIOS does.
TEST_F(System, BlockMoveReportsAParityError) {
    // The bad byte is the fifth of the eight moved from 0x100000; the later move from 0x100008
    // starts beyond it.
    config::apply_fault(*m, "parity-error", "100004");
    descriptors(0x100000, 0x20000);
    int nmis = 0;
    m->set_vector(2, m->interrupt_stub(m->add_host_call("nmi", [&](pc::Machine&) { ++nmis; })));
    auto r = move(4);
    EXPECT_TRUE(r.flags & cpu::kCF);
    EXPECT_EQ(r.r.ah(), 0x01);
    EXPECT_EQ(m->port_in(0x61) & 0xC0, 0x00);
    EXPECT_FALSE(m->sysboard.nmi_masked());
    EXPECT_EQ(nmis, 0);
    descriptors(0x100008, 0x20000);
    EXPECT_EQ(move(4).r.ah(), 0x00) << "the bytes beside it are good";
}

TEST_F(System, DisksWithoutMediaAnswerNotReady) {
    struct Case {
        uint8_t fn, drive, status;
        bool carry;
    } cases[] = {
        {0x02, 0x00, 0x80, true},   // read diskette A: time-out
        {0x03, 0x01, 0x80, true},   // write diskette B (absent)
        {0x02, 0x80, 0xAA, true},   // read fixed disk: not ready
        {0x00, 0x00, 0x00, false},  // reset
        {0x42, 0x00, 0x01, true},   // unknown function
    };
    for (const Case& c : cases) {
        cpu::Registers r = ah(c.fn);
        r.dl() = c.drive;
        auto got = call(0x13, r);
        EXPECT_EQ(got.r.ah(), c.status) << std::hex << int(c.fn) << " " << int(c.drive);
        EXPECT_EQ(bool(got.flags & cpu::kCF), c.carry) << std::hex << int(c.fn) << " " << int(c.drive);
    }
    // The last case above left status 01h, so a failing read is needed to make 80h the status that
    // function 01h returns.
    cpu::Registers r = ah(0x02);
    call(0x13, r);
    EXPECT_EQ(call(0x13, ah(0x01)).r.ah(), 0x80);  // the status of the last operation

    // The answer describes the drive, as no diskette is in it: CH is the highest cylinder number,
    // 79 for 80 cylinders, and CL the sectors per track.
    r = ah(0x08);
    auto p = call(0x13, r);
    EXPECT_FALSE(p.flags & cpu::kCF);
    EXPECT_EQ(p.r.bl(), 2);  // 1.2 MB
    EXPECT_EQ(p.r.ch(), 79);
    EXPECT_EQ(p.r.cl(), 15);
    EXPECT_EQ(p.r.dl(), 1);
}

TEST_F(System, Int19hRestartsAndInt18hFaults) {
    EXPECT_THROW(call(0x19), pc::MachineStop);
    EXPECT_THROW(call(0x18), pc::GuestFault);
}

}  // namespace kmqt::bios
