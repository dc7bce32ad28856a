// The diskette adapter and its µPD765A through their ports, as the datasheet's sequences drive
// them: each command's bytes, its execution (DMA channel 2, the interrupt) and its result bytes,
// ST0-ST3 for each way a command ends, head steps and rotation in machine time, the data rate
// against the medium, the change line, and the faults of the drive and the controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pc/disk_image.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr int kAny = -1;  // a result byte whose value the test does not fix

// A 1.2 MB diskette whose sectors say where they are: bytes 0-2 are C, H, R, the rest a pattern.
std::vector<uint8_t> labelled(const DisketteFormat& f) {
    // Sectors lie in cylinder, head, sector order, so C/H/R starts at ((C * heads + H) * sectors +
    // R - 1) * 512. On the 1.2 MB format, 3/1/7 is sector (3 * 2 + 1) * 15 + 6 = 111, byte 56832.
    // The offsets the tests read from the image rest on this order.
    std::vector<uint8_t> img(static_cast<size_t>(f.bytes()));
    size_t at = 0;
    for (unsigned c = 0; c < f.cylinders; ++c)
        for (unsigned h = 0; h < f.heads; ++h)
            for (unsigned r = 1; r <= f.sectors; ++r)
                for (unsigned i = 0; i < kSectorBytes; ++i, ++at)
                    img[at] = static_cast<uint8_t>(i == 0 ? c : i == 1 ? h : i == 2 ? r : (i + c + r) & 0xFF);
    return img;
}

// One step of a sequence.
struct Op {
    // The kind decides which fields count: Command, Result and Status use bytes, Out uses port and
    // bytes[0], Sleep uses ns, and Interrupt uses none.
    enum Kind { Command, Result, Interrupt, Out, Sleep, Status } kind;
    std::vector<int> bytes;
    uint16_t port = 0;
    uint64_t ns = 0;
};
Op cmd(std::vector<int> b) { return {Op::Command, std::move(b)}; }
Op res(std::vector<int> b) { return {Op::Result, std::move(b)}; }
Op irq() { return {Op::Interrupt, {}}; }
Op out(uint16_t port, int v) { return {Op::Out, {v}, port}; }
Op sleep_ms(uint64_t ms) { return {Op::Sleep, {}, 0, ms * 1'000'000}; }
Op msr(int v) { return {Op::Status, {v}}; }
// DMA channel 2 for `bytes` bytes at 0000:8000h, writing memory (46h) or reading it (4Ah).
std::vector<Op> dma(uint8_t mode, uint16_t bytes) {
    // The DMA chip counts one less than the bytes it moves: 512 goes in as 01FFh, low byte FFh and
    // then 01h. A length of 0 would wrap to FFFFh and mean 64 KB.
    const uint16_t n = static_cast<uint16_t>(bytes - 1);
    // Channel 2 is masked while it is set up and unmasked last, so no request meets a half-written
    // address. The write to 0Ch resets the byte flip-flop; without it the low and high bytes of
    // address and count could land swapped.
    return {out(0x0A, 0x06), out(0x0C, 0),        out(0x0B, mode),   out(0x04, 0x00), out(0x04, 0x80),
            out(0x81, 0x00), out(0x05, n & 0xFF), out(0x05, n >> 8), out(0x0A, 0x02)};
}
// The left side is taken by value and extended, so a shared list such as a constant sequence is
// left as it was.
std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Sequence {
    const char* what;
    std::vector<Op> ops;
};

// Runs scripted port sequences against a whole machine with one diskette in drive A. Tests may
// also reach the machine and the image directly, to set faults before start() or to check bytes
// behind the controller's back.
class Fdc {
public:
    Profile profile;
    std::unique_ptr<Machine> m;
    std::unique_ptr<MemoryImage> image;

    explicit Fdc(uint8_t drive_type = 2, uint32_t kb = 1200) {
        profile.diskette_types = {drive_type, 0};
        m = std::make_unique<Machine>(profile);
        m->out8(0x21, 0xFF);  // no BIOS behind the interrupts: the tests watch the controller's line
        // The capacity alone picks the geometry, from the native formats of drive types 1 to 4.
        for (const DisketteFormat f : {native_format(1), native_format(2), native_format(3), native_format(4)})
            if (f.kb == kb) image = std::make_unique<MemoryImage>(labelled(f));
        if (!image) image = std::make_unique<MemoryImage>(labelled({kb, 40, 1, 8, false}));
        // The drive gets a plain pointer and the image stays owned here, so a test can read it,
        // protect it or insert it again while the machine uses it.
        m->diskette.insert(0, image.get());
    }
    // The BIOS's start: drive A's motor on, out of reset, the four ready interrupts, specify.
    void start() {
        // 1Ch is motor A, DMA and interrupts on, and reset released. Reset leaves one ready change
        // for each of four drives, C0h to C3h, and the fifth sense must answer 80h, or a leftover
        // would answer a test's first sense. Specify DFh 02h sets the step rate and DMA mode, and
        // the half second lets the motor come up to speed.
        run({out(0x3F2, 0x1C), irq(), cmd({0x08}), res({0xC0, 0x00}), cmd({0x08}), res({0xC1, 0x00}), cmd({0x08}),
             res({0xC2, 0x00}), cmd({0x08}), res({0xC3, 0x00}), cmd({0x08}), res({0x80}), cmd({0x03, 0xDF, 0x02}),
             sleep_ms(500)});
    }
    uint8_t status() { return m->port_in(0x3F4); }
    // Waits for the status bits `mask` to read `want`, at most two seconds of machine time.
    bool wait_status(uint8_t mask, uint8_t want) {
        // 200000 polls of 10 us make the two seconds. Sleeping is what moves the machine's time,
        // so a loop without it would see no progress.
        for (int i = 0; i < 200000; ++i) {
            if ((status() & mask) == want) return true;
            m->sleep(10'000);
        }
        return false;
    }
    // A failed ASSERT returns from this function only: the rest of the list is skipped, but the
    // calling test goes on. The traced step number counts from 0 within one list, so it starts
    // again at each call.
    void run(const std::vector<Op>& ops) {
        size_t i = 0;
        for (const Op& op : ops) {
            SCOPED_TRACE("step " + std::to_string(i++));
            switch (op.kind) {
                case Op::Command:
                    for (int b : op.bytes) {
                        // The top two status bits are request and direction: 80h means ready for a
                        // byte from the processor. Checking before each byte also catches a
                        // controller that has left the command phase early.
                        ASSERT_TRUE(wait_status(0xC0, 0x80)) << "the controller takes no command byte";
                        m->port_out(0x3F5, static_cast<uint8_t>(b));
                    }
                    break;
                case Op::Result:
                    for (int b : op.bytes) {
                        // C0h is request with direction toward the processor, so a result byte is
                        // waiting. Reading the data port without it would take no valid byte.
                        ASSERT_TRUE(wait_status(0xC0, 0xC0)) << "no result byte";
                        const uint8_t got = m->port_in(0x3F5);
                        // The byte is read even when its value is not fixed, because each read
                        // moves the controller on to its next result byte.
                        if (b != kAny) {
                            EXPECT_EQ(got, b) << "result byte " << (&b - op.bytes.data());
                        }
                    }
                    // The mask adds the busy bit 10h. After the last result byte the controller
                    // must be idle and ready, so a list that is one byte short fails here and does
                    // not upset the next command.
                    ASSERT_TRUE(wait_status(0xD0, 0x80)) << "more result bytes than expected";
                    break;
                case Op::Interrupt: {
                    bool seen = false;
                    // This watches the controller's own line, not the interrupt chip, whose
                    // requests are masked. Seeing the line does not clear it; the result bytes or
                    // the sense command that follow do that.
                    for (int n = 0; n < 200000 && !seen; ++n) {
                        seen = m->diskette.interrupt_line();
                        if (!seen) m->sleep(10'000);
                    }
                    EXPECT_TRUE(seen) << "no interrupt";
                    break;
                }
                case Op::Out: m->port_out(op.port, static_cast<uint8_t>(op.bytes[0])); break;
                case Op::Sleep: m->sleep(op.ns); break;
                case Op::Status:
                    m->sleep(20'000);  // past the gap after the last byte
                    // The whole register is compared, busy bits of the drives included: during a
                    // seek of drive A it reads 81h, ready plus drive 0 busy.
                    EXPECT_EQ(status(), op.bytes[0]);
                    break;
            }
        }
    }
};

// E6h is read data (06h) with multi-track, MFM and skip set. After the drive and head byte come C,
// H, R, size code 2 (128 << 2 = 512 bytes), last sector 15, gap and data length. The result is ST0
// to ST2 and then the next sector's ID, hence R = 2. It stands before the table because objects in
// one file are built in order.
const std::vector<Op> kReadC0H0R1 = dma(0x46, 512) + std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}),
                                                                     irq(), res({0x00, 0x00, 0x00, 0, 0, 2, 2})};

// clang-format off
const Sequence kSequences[] = {
    {"an invalid command answers ST0 80h alone", {cmd({0x1F}), res({0x80}), cmd({0x10}), res({0x80}), msr(0x80)}},
    {"sense interrupt status with nothing to report is invalid", {cmd({0x08}), res({0x80})}},
    {"sense drive status: ready, two-sided, track 0", {cmd({0x04, 0x00}), res({0x38}), cmd({0x04, 0x04}), res({0x3C})}},
    {"seek: the interrupt, then seek end and the new cylinder",
     {cmd({0x0F, 0x00, 10}), msr(0x81), irq(), cmd({0x08}), res({0x20, 10}), msr(0x80), cmd({0x04, 0x00}), res({0x28})}},
    {"seek to the cylinder it is on ends at once", {cmd({0x0F, 0x04, 0}), irq(), cmd({0x08}), res({0x24, 0})}},
    {"recalibrate from cylinder 10", {cmd({0x0F, 0x00, 10}), irq(), cmd({0x08}), res({0x20, 10}), cmd({0x07, 0x00}),
                                      irq(), cmd({0x08}), res({0x20, 0}), cmd({0x04, 0x00}), res({0x38})}},
    {"recalibrate gives up after 77 steps from cylinder 79, the second one reaches track 0",
     {cmd({0x0F, 0x00, 79}), irq(), cmd({0x08}), res({0x20, 79}), cmd({0x07, 0x00}), irq(), cmd({0x08}),
      res({0x70, 0}), cmd({0x07, 0x00}), irq(), cmd({0x08}), res({0x20, 0})}},
    {"read one sector: terminal count ends it, R moves on", kReadC0H0R1},
    {"read past the last sector without terminal count: end of cylinder",
     dma(0x46, 1024) + std::vector<Op>{cmd({0x66, 0x00, 0, 0, 15, 2, 15, 0x1B, 0xFF}), irq(),
                                       res({0x40, 0x80, 0x00, 1, 0, 1, 2})}},
    {"multi-track read goes on at head 1, sector 1",
     dma(0x46, 1024) + std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 15, 2, 15, 0x1B, 0xFF}), irq(),
                                       res({0x04, 0x00, 0x00, 0, 1, 2, 2})}},
    {"a sector that is not there: no data",
     dma(0x46, 512) + std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 20, 2, 20, 0x1B, 0xFF}), irq(),
                                      res({0x40, 0x04, 0x00, 0, 0, 20, 2})}},
    {"a sector of another size code: no data",
     dma(0x46, 512) + std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 1, 3, 15, 0x1B, 0xFF}), irq(),
                                      res({0x40, 0x04, 0x00, 0, 0, 1, 3})}},
    {"the wrong cylinder under the head: no data, wrong cylinder",
     std::vector<Op>{cmd({0x0F, 0x00, 5}), irq(), cmd({0x08}), res({0x20, 5})} + dma(0x46, 512) +
     std::vector<Op>{cmd({0xE6, 0x00, 4, 0, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x40, 0x04, 0x10, 4, 0, 1, 2})}},
    {"the ID's head must match the command's H", dma(0x46, 512) + std::vector<Op>{
         cmd({0xE6, 0x00, 0, 1, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x40, 0x04, 0x00, 0, 1, 1, 2})}},
    {"DMA channel masked: overrun",
     dma(0x46, 512) + std::vector<Op>{out(0x0A, 0x06), cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(),
                                      res({0x40, 0x10, 0x00, 0, 0, 1, 2})}},
    {"read ID at the medium's rate", {cmd({0x4A, 0x00}), irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2})}},
    {"read ID at another data rate finds no address mark",
     {out(0x3F7, 0x02), cmd({0x4A, 0x00}), irq(), res({0x40, 0x01, 0x00, kAny, kAny, kAny, kAny})}},
    {"read ID in FM finds no address mark", {cmd({0x0A, 0x00}), irq(), res({0x40, 0x01, 0x00, kAny, kAny, kAny, kAny})}},
    {"read data at another rate: missing address mark",
     dma(0x46, 512) + std::vector<Op>{out(0x3F7, 0x01), cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(),
                                      res({0x40, 0x01, 0x00, 0, 0, 1, 2})}},
    {"read deleted data meets a normal data mark: control mark",
     dma(0x46, 512) + std::vector<Op>{cmd({0x4C, 0x00, 0, 0, 3, 2, 15, 0x1B, 0xFF}), irq(),
                                      res({0x00, 0x00, 0x40, 0, 0, 3, 2})}},
    {"write data: terminal count, R moves on",
     dma(0x4A, 512) + std::vector<Op>{cmd({0xC5, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(),
                                      res({0x00, 0x00, 0x00, 0, 0, 2, 2})}},
    {"format a track as the image has it",
     dma(0x4A, 60) + std::vector<Op>{cmd({0x4D, 0x00, 2, 15, 0x54, 0xF6}), irq(), res({0x00, 0x00, 0x00, kAny, kAny, kAny, kAny})}},
    {"the data register and the motor: reset clears the command",
     {cmd({0x0F, 0x00}), out(0x3F2, 0x18), msr(0x00), out(0x3F2, 0x1C), irq(), cmd({0x08}), res({0xC0, 0})}},
};
// clang-format on

class DiskettePorts : public ::testing::TestWithParam<Sequence> {};

// Makes a failing case print its description. The test library finds it through the namespace of
// Sequence, so the two must stay together.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.what; }

}  // namespace

// Each row gets a new machine, so it starts with the heads at cylinder 0 and an unchanged image,
// whatever the rows before it did.
TEST_P(DiskettePorts, FollowTheDatasheetSequence) {
    Fdc f;
    f.start();
    f.run(GetParam().ops);
}

// No name generator is given, so cases are numbered by their place in the table, and a row added
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Diskette, DiskettePorts, ::testing::ValuesIn(kSequences));

TEST(Diskette, ReadPutsTheSectorIntoMemoryThroughChannel2) {
    Fdc g;
    g.start();
    // 1024 bytes cover sectors 7 and 8, so terminal count comes at the end of 8 and the result
    // names sector 9. The 04h in the second command byte selects head 1 and comes back in ST0: 24h
    // is seek end plus head 1.
    g.run(std::vector<Op>{cmd({0x0F, 0x04, 3}), irq(), cmd({0x08}), res({0x24, 3})} + dma(0x46, 1024) +
          std::vector<Op>{cmd({0xE6, 0x04, 3, 1, 7, 2, 15, 0x1B, 0xFF}), irq(), res({0x04, 0x00, 0x00, 3, 1, 9, 2})});
    EXPECT_EQ(g.m->mem.read8(0x8000), 3);
    EXPECT_EQ(g.m->mem.read8(0x8001), 1);
    EXPECT_EQ(g.m->mem.read8(0x8002), 7);
    // 8200h is 512 bytes on, the start of the second sector, whose third byte is its number.
    EXPECT_EQ(g.m->mem.read8(0x8200 + 2), 8);
    // Bits 0 to 3 of the DMA status are the terminal counts of the channels, so 04h is channel 2.
    // Reading the register clears them.
    EXPECT_EQ(g.m->port_in(0x08) & 0x04, 0x04) << "channel 2 reached terminal count";
}

TEST(Diskette, WriteReachesTheImageAndReadsBack) {
    Fdc f;
    f.start();
    for (uint32_t i = 0; i < 512; ++i) f.m->mem.write8(0x8000 + i, static_cast<uint8_t>(0xA0 ^ i));
    // Mode 4Ah makes the DMA read memory, which is the direction of a diskette write.
    f.run(dma(0x4A, 512) +
          std::vector<Op>{cmd({0xC5, 0x00, 0, 0, 5, 2, 15, 0x1B, 0xFF}), irq(), res({0x00, 0x00, 0x00, 0, 0, 6, 2})});
    uint8_t sector[512];
    // Sector numbers start at 1, so sector 5 of the first track lies at (5 - 1) * 512 = 2048.
    ASSERT_TRUE(f.image->read(4 * 512, sector, 512));
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(sector[i], static_cast<uint8_t>(0xA0 ^ i)) << i;
    // Clears the buffer, so the check after the read cannot pass on bytes left from the write.
    f.m->mem.fill(0x8000, 0, 512);
    f.run(dma(0x46, 512) +
          std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 5, 2, 15, 0x1B, 0xFF}), irq(), res({0x00, 0x00, 0x00, 0, 0, 6, 2})});
    EXPECT_EQ(f.m->mem.read8(0x8000 + 100), static_cast<uint8_t>(0xA0 ^ 100));
}

TEST(Diskette, TerminalCountInTheMiddleOfASectorWritesZerosToItsEnd) {
    Fdc f;
    f.start();
    f.m->mem.fill(0x8000, 0x77, 512);
    // The DMA gives out after 100 bytes, but the controller still completes the sector and ends
    // normally, with R moved on to 2.
    f.run(dma(0x4A, 100) +
          std::vector<Op>{cmd({0xC5, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x00, 0x00, 0x00, 0, 0, 2, 2})});
    uint8_t sector[512];
    ASSERT_TRUE(f.image->read(0, sector, 512));
    // Byte 99 is the last one from memory. Byte 100 held 100 + 0 + 1 = 101 in the labelled image,
    // so a zero there was written by the controller.
    EXPECT_EQ(sector[99], 0x77);
    EXPECT_EQ(sector[100], 0x00);
    EXPECT_EQ(sector[511], 0x00);
}

TEST(Diskette, FormatFillsTheTrackAndKeepsTheOrderGiven) {
    Fdc f;
    f.start();
    // Sectors 15, 14, ... 1 on cylinder 0 head 1.
    for (uint32_t s = 0; s < 15; ++s) {
        // A format command takes four bytes for each sector through the DMA: C, H, R and the size
        // code. Here R runs from 15 at s = 0 down to 1 at s = 14, and 15 * 4 gives the 60 bytes
        // asked for below.
        const uint8_t id[] = {0, 1, static_cast<uint8_t>(15 - s), 2};
        f.m->mem.load(0x8000 + 4 * s, id, 4);
    }
    f.run(dma(0x4A, 60) + std::vector<Op>{cmd({0x4D, 0x04, 2, 15, 0x54, 0xE5}), irq(),
                                          res({0x04, 0x00, 0x00, kAny, kAny, kAny, kAny})});
    uint8_t sector[512];
    // Head 1 follows the 15 sectors of head 0, and sector 8 is the eighth on its track, so it is
    // sector 22 of the image, byte 11264.
    ASSERT_TRUE(f.image->read((15 + 7) * 512, sector, 512));
    EXPECT_EQ(sector[0], 0xE5);
    EXPECT_EQ(sector[511], 0xE5);
    // Reads the sector back by its ID, which shows that the IDs given in descending order were
    // taken up and not only the filler.
    f.run(dma(0x46, 512) +
          std::vector<Op>{cmd({0xE6, 0x04, 0, 1, 8, 2, 15, 0x1B, 0xFF}), irq(), res({0x04, 0x00, 0x00, 0, 1, 9, 2})});
    EXPECT_EQ(f.m->mem.read8(0x8000), 0xE5);
}

TEST(Diskette, AFormatTheImageCannotHoldLeavesTheTrackUnreadable) {
    Fdc f;
    f.start();
    for (uint32_t s = 0; s < 8; ++s) {
        const uint8_t id[] = {0, 0, static_cast<uint8_t>(s + 1), 3};  // 1024-byte sectors
        f.m->mem.load(0x8000 + 4 * s, id, 4);
    }
    // Eight sectors of 1024 bytes need 8192 bytes, while a track of the image has 15 * 512 = 7680.
    // The format itself ends normally; the read ID after it is what finds no address mark.
    f.run(dma(0x4A, 32) + std::vector<Op>{cmd({0x4D, 0x00, 3, 8, 0x54, 0xF6}), irq(),
                                          res({0x00, 0x00, 0x00, kAny, kAny, kAny, kAny}), cmd({0x4A, 0x00}), irq(),
                                          res({0x40, 0x01, 0x00, kAny, kAny, kAny, kAny})});
    uint8_t sector[512];
    ASSERT_TRUE(f.image->read(0, sector, 512));
    EXPECT_EQ(sector[2], 1) << "the image keeps what it had";
}

TEST(Diskette, SeekTakesTheSpecifiedStepRate) {
    Fdc f;
    f.start();
    const uint64_t t0 = f.m->now();
    // Forty steps of 3 ms make 120 ms, and the 1 ms allowed above that covers the command bytes
    // and the 10 us polling.
    f.run({cmd({0x0F, 0x00, 40}), irq()});
    const uint64_t took = f.m->now() - t0;
    // SRT Dh: 3 ms a step at 500 kb/s.
    EXPECT_GE(took, 40 * 3'000'000ull);
    EXPECT_LT(took, 40 * 3'000'000ull + 1'000'000);
    // Rate code 2 selects 250 kb/s. From 40 to 30 is ten steps, at least 60 ms; only a lower bound
    // is checked, since the sense command is timed too.
    f.run({cmd({0x08}), res({0x20, 40}), out(0x3F7, 0x02), cmd({0x0F, 0x00, 30}), irq()});
    EXPECT_GE(f.m->now() - t0 - took, 10 * 6'000'000ull) << "at 250 kb/s the step time doubles";
}

TEST(Diskette, ATrackTakesOneRevolutionAndASectorWaitsForItsTurn) {
    Fdc f;
    f.start();
    f.run({cmd({0x4A, 0x00}), irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2})});
    // Read the whole of head 0 after its index: 15 sectors, one revolution at 360 rpm.
    f.run(dma(0x46, 15 * 512));
    const uint64_t t0 = f.m->now();
    // Terminal count falls on the last byte of sector 15. With multi-track on, the next ID is head
    // 1, sector 1, but ST0 keeps head 0 because nothing was read there.
    f.run({cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x00, 0x00, 0x00, 0, 1, 1, 2})});
    const uint64_t took = f.m->now() - t0;
    const uint64_t rev = 60'000'000'000ull / 360;
    EXPECT_GE(took, rev);
    // One turn is about 166.7 ms. The second turn allows for sector 1 to come round, and 20 ms
    // covers the rest.
    EXPECT_LT(took, 2 * rev + 20'000'000);
}

// On the host's clock the machine's time may jump, and events run after their time: each sector
// still follows the one before as the diskette turns, not from when its event happened to run.
TEST(Diskette, ATrackReadWhoseEventsRunLateTakesNoLonger) {
    Fdc f;
    f.start();
    f.run(dma(0x46, 15 * 512));
    const uint64_t t0 = f.m->now();
    // No interrupt step may follow here: its polling would move time in 10 us steps and run the
    // events when due, which is the opposite of what is tested.
    f.run({cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF})});
    const uint64_t rev = 60'000'000'000ull / 360;
    f.m->stall(2 * rev + 20'000'000);  // everything due by then runs at once, at the end
    EXPECT_TRUE(f.m->diskette.interrupt_line()) << "the track's last sector was not read within two revolutions";
    f.run({res({0x00, 0x00, 0x00, 0, 1, 1, 2})});
    EXPECT_LT(f.m->now() - t0, 2 * rev + 40'000'000);
}

TEST(Diskette, AMissingSectorGivesUpAfterTwoRevolutions) {
    Fdc f;
    f.start();
    f.run(dma(0x46, 512));
    const uint64_t t0 = f.m->now();
    // No ID on the track has R = 30, and the last sector is 30 too, so the search cannot end by
    // reaching the end of the track. The result repeats the ID asked for.
    f.run({cmd({0xE6, 0x00, 0, 0, 30, 2, 30, 0x1B, 0xFF}), irq(), res({0x40, 0x04, 0x00, 0, 0, 30, 2})});
    const uint64_t rev = 60'000'000'000ull / 360, took = f.m->now() - t0;
    EXPECT_GT(took, rev);
    EXPECT_LE(took, 3 * rev);
}

TEST(Diskette, WriteProtectionEndsAWriteAtOnce) {
    Fdc f;
    f.image->set_read_only(true);
    f.start();
    // 78h is the usual 38h (ready, track 0, two-sided) plus the write protect bit 40h.
    f.run({cmd({0x04, 0x00}), res({0x78})});
    f.run(dma(0x4A, 512) +
          std::vector<Op>{cmd({0xC5, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x40, 0x02, 0x00, 0, 0, 1, 2})});
    f.run(dma(0x4A, 60) + std::vector<Op>{cmd({0x4D, 0x00, 2, 15, 0x54, 0xF6}), irq(),
                                          res({0x40, 0x02, 0x00, kAny, kAny, kAny, kAny})});
    f.image->set_read_only(false);
    // Protection has two sources, the image and the drive. The image is made writable first, so
    // the second 78h can come only from the drive.
    f.m->diskette.drive(0).set_protect(true);
    f.run({cmd({0x04, 0x00}), res({0x78})});
}

TEST(Diskette, BadSectorGivesACrcErrorAfterItsData) {
    Fdc f;
    f.m->diskette.drive(0).add_bad_sector(0, 0, 2);
    f.start();
    // The transfer asks for sectors 1 and 2 and fails in the second, so R stays at 2. 20h in both
    // ST1 and ST2 places the CRC error in the data field and not in the ID.
    f.run(dma(0x46, 1024) +
          std::vector<Op>{cmd({0xE6, 0x00, 0, 0, 1, 2, 15, 0x1B, 0xFF}), irq(), res({0x40, 0x20, 0x20, 0, 0, 2, 2})});
    EXPECT_EQ(f.m->mem.read8(0x8200 + 2), 2) << "the data came before the CRC failed";
}

TEST(Diskette, SeekErrorLandsOnTheNextTrack) {
    Fdc f;
    f.m->diskette.drive(0).set_seek_error(true);
    f.start();
    // The controller reports the cylinder it asked for, 5, while the ID under the head says 6.
    // Recalibrating steps until the track 0 signal, so afterwards the ID agrees again.
    f.run(std::vector<Op>{cmd({0x0F, 0x00, 5}), irq(), cmd({0x08}), res({0x20, 5}), cmd({0x4A, 0x00}), irq(),
                          res({0x00, 0x00, 0x00, 6, 0, kAny, 2}), cmd({0x07, 0x00}), irq(), cmd({0x08}), res({0x20, 0}),
                          cmd({0x4A, 0x00}), irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2})});
}

TEST(Diskette, WithoutADisketteACommandWaitsForIndexPulsesUntilReset) {
    Fdc f;
    f.m->diskette.drive(0).set_missing(true);
    f.start();
    // The interrupt is left out on purpose, since without index pulses the command has no end to
    // wait for.
    f.run({cmd({0x4A, 0x00})});
    f.m->sleep(3'000'000'000ull);
    // Only the busy bit is set: the request bit is off, so the controller neither takes nor offers
    // a byte.
    EXPECT_EQ(f.status(), 0x10) << "still executing";
    EXPECT_FALSE(f.m->diskette.interrupt_line());
    f.m->diskette.drive(0).set_missing(false);
    f.m->diskette.insert(0, f.image.get());
    f.run({irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2})});
    f.m->diskette.drive(0).set_missing(true);
    // 18h drops the reset bit with the motor still on, and 1Ch raises it again. The waiting
    // command gives no result; the next sense answers C0h, as after power-on.
    f.run({cmd({0x4A, 0x00}), out(0x3F2, 0x18), out(0x3F2, 0x1C), irq(), cmd({0x08}), res({0xC0, 0})});
}

TEST(Diskette, AWaitingCommandGoesOnOnceTheMotorTurns) {
    Fdc f;
    f.start();
    // 0Ch keeps drive A's number and the controller out of reset but turns the motor off, so the
    // command is taken and then waits.
    f.run({out(0x3F2, 0x0C), cmd({0x4A, 0x00}), sleep_ms(100), msr(0x10)});
    const uint64_t on = f.m->now();
    f.run({out(0x3F2, 0x1C), irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2})});
    EXPECT_GE(f.m->now() - on, DisketteDrive::kSpinUpNs);
}

TEST(Diskette, ChangeLineClearsOnAStepWithADisketteIn) {
    Fdc f;
    f.start();
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x80) << "active since power-on";
    // A step pulse is needed to clear the line, so the seek must go to another cylinder; start()
    // has not moved the heads.
    f.run({cmd({0x0F, 0x00, 1}), irq(), cmd({0x08}), res({0x20, 1})});
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x00);
    // Putting the same image in again still counts as a change.
    f.m->diskette.insert(0, f.image.get());
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x80) << "the door was opened";
    f.run({cmd({0x0F, 0x00, 0}), irq(), cmd({0x08}), res({0x20, 0})});
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x00);
    f.m->diskette.drive(0).set_change_stuck(true);
    f.run({cmd({0x0F, 0x00, 1}), irq(), cmd({0x08}), res({0x20, 1})});
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x80) << "stuck";
    // The drive number is still 0, but with its motor bit off the drive is not selected, so even
    // the stuck line reads as clear.
    f.m->port_out(0x3F2, 0x0C);
    EXPECT_EQ(f.m->port_in(0x3F7) & 0x80, 0x00) << "no drive selected drives the line";
}

TEST(Diskette, DeadControllerAnswersNothing) {
    Fdc f;
    f.m->diskette.set_dead(true);
    f.m->port_out(0x3F2, 0x1C);
    // A working controller would raise its interrupt after leaving reset, so the wait gives that a
    // chance to show.
    f.m->sleep(10'000'000);
    EXPECT_EQ(f.status(), 0x00);
    EXPECT_FALSE(f.m->diskette.interrupt_line());
}

TEST(Diskette, InterruptReachesIrq6OnlyWithDmaAndInterruptsEnabled) {
    Fdc f;
    f.start();
    // Sets up the first interrupt chip again: 11h goes to port 20h, the other three setup bytes
    // and the mask FFh to 21h. This drops the request latched during start(), and a masked request
    // can still be read.
    for (uint8_t icw : {0x11, 0x08, 0x04, 0x01, 0xFF}) f.m->port_out(icw == 0x11 ? 0x20 : 0x21, icw);  // IRR clear
    f.m->port_out(0x3F2, 0x14);  // DMA and interrupt disabled
    // The interrupt step would prove nothing about IRQ 6, so the test sleeps instead: two steps of
    // 3 ms fit well within 20 ms.
    f.run({cmd({0x0F, 0x00, 2}), sleep_ms(20)});
    // 0Ah makes the next read of port 20h return the pending requests; bit 6 is IRQ 6.
    f.m->port_out(0x20, 0x0A);
    EXPECT_EQ(f.m->port_in(0x20) & 0x40, 0) << "the adapter gates IRQ 6";
    EXPECT_TRUE(f.m->diskette.interrupt_line());
    // Opening the gate while the controller's line is still up lets the request through at once,
    // with no new command.
    f.m->port_out(0x3F2, 0x1C);
    f.m->port_out(0x20, 0x0A);
    EXPECT_EQ(f.m->port_in(0x20) & 0x40, 0x40);
}

TEST(Diskette, DoubleSteppedDiskettesReadAtEvenPositionsAt300KbPerSecond) {
    Fdc f(2, 360);
    f.start();
    // A 40-cylinder diskette has its tracks two steps apart in this drive. Position 2 is therefore
    // cylinder 1, and position 3 lies between tracks, where no address mark is found.
    f.run({out(0x3F7, 0x01), cmd({0x0F, 0x00, 2}), irq(), cmd({0x08}), res({0x20, 2}), cmd({0x4A, 0x00}), irq(),
           res({0x00, 0x00, 0x00, 1, 0, kAny, 2}), cmd({0x0F, 0x00, 3}), irq(), cmd({0x08}), res({0x20, 3}),
           cmd({0x4A, 0x00}), irq(), res({0x40, 0x01, 0x00, kAny, kAny, kAny, kAny})});
}

TEST(Diskette, AFortyTrackDriveReadsTheDisketteAt250KbPerSecond) {
    Fdc f(1, 360);
    f.start();
    // The same track is read at rate code 2 and then at code 0, 500 kb/s, so only the rate can
    // account for the missing address mark.
    f.run({out(0x3F7, 0x02), cmd({0x4A, 0x00}), irq(), res({0x00, 0x00, 0x00, 0, 0, kAny, 2}), out(0x3F7, 0x00),
           cmd({0x4A, 0x00}), irq(), res({0x40, 0x01, 0x00, kAny, kAny, kAny, kAny})});
}

TEST(DisketteMedia, SizesSelectTheFormatWithinWhatTheDriveReads) {
    struct Case {
        uint8_t drive;
        uint32_t kb;
        bool reads;
        DataRate rate;
    } cases[] = {
        {1, 160, true, DataRate::k250},
        {1, 360, true, DataRate::k250},
        {1, 1200, false, {}},
        {2, 360, true, DataRate::k300},
        {2, 1200, true, DataRate::k500},
        {2, 1440, false, {}},
        {3, 720, true, DataRate::k250},
        {3, 1440, false, {}},
        {4, 720, true, DataRate::k250},
        {4, 1440, true, DataRate::k500},
        {4, 360, false, {}},
    };
    for (const Case& c : cases) {
        const auto m = diskette_medium(c.drive, uint64_t{c.kb} * 1024);
        EXPECT_EQ(m.has_value(), c.reads) << int(c.drive) << " " << c.kb;
        // The rate is compared only when a medium came back, so a wrong refusal is reported above
        // without reading an empty value.
        if (m && c.reads) {
            EXPECT_EQ(m->rate, c.rate) << int(c.drive) << " " << c.kb;
        }
    }
    // One byte too many is refused: the size must match a format exactly and is not rounded.
    EXPECT_FALSE(diskette_medium(2, 1200 * 1024 + 1));
}

TEST(DisketteMedia, AFormattedDisketteHasItsBootSectorAndEmptyFats) {
    const std::vector<uint8_t> img = formatted_diskette(native_format(2));
    // 80 cylinders * 2 heads * 15 sectors * 512 bytes.
    ASSERT_EQ(img.size(), 1228800u);
    EXPECT_EQ(img[510], 0x55);
    EXPECT_EQ(img[511], 0xAA);
    EXPECT_EQ(img[21], 0xF9);
    EXPECT_EQ(img[24], 15);
    // The FAT begins right after the boot sector, with the media byte F9h that the boot sector
    // also holds at byte 21. Each FAT takes 7 sectors, so the second starts at sector 8 and the
    // root directory at sector 15.
    EXPECT_EQ(img[512], 0xF9);
    EXPECT_EQ(img[512 + 7 * 512], 0xF9) << "the second FAT";
    EXPECT_EQ(img[512 + 14 * 512], 0x00) << "the root directory";
    // The last byte lies in the data area, which keeps the format filler F6h and is not zeroed
    // like the directory.
    EXPECT_EQ(img.back(), 0xF6);
}

}  // namespace kmqt::pc
