// The fixed disk controller through its task file, as the controller's command sequences drive
// it: each command's registers, its busy time, the data through 1F0h, the status and error
// bits at its end, the interrupt (and the fixed disk register's enable), reset and the
// diagnostic code; seeks and sectors in machine time at 3600 rpm; the faults of the drive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pc/disk_image.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// One turn of the disk in nanoseconds, the unit of now() and sleep(); the timing tests state their
// limits in turns or in seventeenths of one, a sector's share of a track.
constexpr uint64_t kRev = FixedDiskController::kRevolutionNs;

// One step of a sequence: write a register, expect a register, wait for the end of busy, for
// the interrupt, or move a sector through the data port.
struct Op {
    // What `value` means depends on the kind: the byte to write for Out, the byte expected for In,
    // the first word expected for ReadSector, the byte to fill with for WriteSector. NotBusy and
    // Irq use neither port nor value.
    enum Kind { Out, In, NotBusy, Irq, ReadSector, WriteSector } kind;
    uint16_t port = 0;
    int value = 0;
};
Op out(uint16_t port, int v) { return {Op::Out, port, v}; }
Op in(uint16_t port, int v) { return {Op::In, port, v}; }
Op not_busy() { return {Op::NotBusy}; }
Op irq() { return {Op::Irq}; }
// Only the first word is compared, as that is where the test image keeps each sector's identity;
// the rest is read and dropped.
Op read_sector(int first_word) { return {Op::ReadSector, 0, first_word}; }
Op write_sector(int fill) { return {Op::WriteSector, 0, fill}; }

// The task file for a command on drive 0: count, sector, cylinder, head, then the command.
std::vector<Op> task(uint8_t count, uint8_t sector, uint16_t cyl, uint8_t head, uint8_t command) {
    // The command has to come last, because writing 1F7h starts it with whatever the other
    // registers hold. Cylinder 300 goes out as 2Ch to 1F4h and 01h to 1F5h. A0h leaves bit 4
    // clear, which selects drive 0, and the head fills the low four bits.
    return {out(0x1F2, count),    out(0x1F3, sector),      out(0x1F4, cyl & 0xFF),
            out(0x1F5, cyl >> 8), out(0x1F6, 0xA0 | head), out(0x1F7, command)};
}
// Lets a test append its checks to task(). The right-hand side has to be spelled
// std::vector<Op>{...}, since a bare braced list cannot be an operand.
std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Sequence {
    const char* what;
    std::vector<Op> ops;
};

// A machine with one drive of type 2 and an image whose sectors can be told apart, together with
// the interpreter for the steps. Each test builds its own, so faults and head positions do not
// carry over.
class Hdc {
public:
    Profile profile;
    std::unique_ptr<Machine> m;
    std::unique_ptr<MemoryImage> image;

    Hdc() {
        // Type 2 for drive 0 and none for drive 1, which the sequence for the missing drive
        // depends on. The image below must match type 2: 615 cylinders, 4 heads and 17 sectors of
        // 512 bytes.
        profile.fixed_types = {2, 0};
        m = std::make_unique<Machine>(profile);
        // Masks all lines at the first interrupt controller, so no request reaches the processor
        // while the tests let machine time pass; the second controller hangs off the first and is
        // held back too.
        m->out8(0x21, 0xFF);
        image = std::make_unique<MemoryImage>(uint64_t{615} * 4 * 17 * 512);
        // Each sector's first word says where it is: cylinder, then head and sector.
        for (unsigned c = 0; c < 615; c += 1)
            for (unsigned h = 0; h < 4; ++h)
                for (unsigned s = 1; s <= 17; ++s) {
                    // Only the low byte of the cylinder fits, so cylinders 256 apart share a mark.
                    // Sectors up to 17 need five bits and the head goes above them: head 3, sector
                    // 16 is 70h.
                    const uint8_t id[] = {static_cast<uint8_t>(c), static_cast<uint8_t>(h << 5 | s)};
                    // Sectors count from 1 but the image from 0, hence s - 1. Cylinder 10, head 3,
                    // sector 16 is block (10 * 4 + 3) * 17 + 15 = 746.
                    image->write(((uint64_t{c} * 4 + h) * 17 + s - 1) * 512, id, 2);
                }
        m->fixed_disk.attach(0, image.get());
    }
    FixedDiskDrive& drive() { return m->fixed_disk.drive(0); }
    uint16_t first_word(unsigned c, unsigned h, unsigned s) { return static_cast<uint16_t>(c | (h << 5 | s) << 8); }
    // Polls the status until the masked bits match, 5 microseconds of machine time apart, and
    // gives up after 400000 tries, which is two seconds on the machine's clock.
    bool wait(uint8_t mask, uint8_t want) {
        for (int i = 0; i < 400000; ++i) {
            if ((m->port_in(0x1F7) & mask) == want) return true;
            m->sleep(5'000);
        }
        return false;
    }
    // An ASSERT that fails in here leaves only run(), not the test that called it, so later
    // statements of the test still execute. The trace names the step, counted from 0 in each call.
    void run(const std::vector<Op>& ops) {
        size_t i = 0;
        for (const Op& op : ops) {
            SCOPED_TRACE("step " + std::to_string(i++));
            switch (op.kind) {
                case Op::Out: m->port_out(op.port, static_cast<uint8_t>(op.value)); break;
                // Status bits used in the expected values: 80h busy, 40h ready, 20h write fault,
                // 10h seek complete, 08h data request, 01h error. So 58h is an idle drive with
                // data waiting, and 51h one whose command failed.
                case Op::In: {
                    // The index bit pulses once a revolution whatever the command does.
                    const uint8_t mask = op.port == 0x1F7 ? 0xFD : 0xFF;
                    EXPECT_EQ(m->port_in(op.port) & mask, op.value) << "IN " << std::hex << op.port;
                    break;
                }
                case Op::NotBusy: ASSERT_TRUE(wait(0x80, 0x00)) << "still busy"; break;
                // Watches the controller's own line instead of the status, because reading 1F7h
                // acknowledges the interrupt. The line rises even when the fixed disk register
                // disables interrupts or the path to IRQ 14 is dead, so this step works in those
                // tests too.
                case Op::Irq: {
                    bool seen = false;
                    for (int n = 0; n < 400000 && !seen; ++n) {
                        seen = m->fixed_disk.interrupt_line();
                        if (!seen) m->sleep(5'000);
                    }
                    ASSERT_TRUE(seen) << "no interrupt";
                    break;
                }
                case Op::ReadSector: {
                    // Not busy and data request set, both at once. The status read also drops the
                    // interrupt, so the next irq() of a multi-sector command waits for a new one.
                    ASSERT_EQ(m->port_in(0x1F7) & 0x88, 0x08) << "no data waits";
                    EXPECT_EQ(m->port_in16(0x1F0), op.value);
                    // The whole buffer has to be emptied before the controller goes on to the next
                    // sector or ends the command.
                    for (int w = 1; w < 256; ++w) m->port_in16(0x1F0);
                    break;
                }
                case Op::WriteSector:
                    ASSERT_EQ(m->port_in(0x1F7) & 0x88, 0x08) << "the buffer does not wait for data";
                    // The same byte in both halves, so A5h goes out as A5A5h and the order of the
                    // bytes in the image does not matter.
                    for (int w = 0; w < 256; ++w) m->port_out16(0x1F0, static_cast<uint16_t>(op.value << 8 | op.value));
                    break;
            }
        }
    }
};

// clang-format off
const Sequence kSequences[] = {
    {"after power-on: ready, seek complete, the diagnostic code, the task file's first values",
     {in(0x1F7, 0x50), in(0x1F1, 0x01), in(0x1F2, 0x01), in(0x1F3, 0x01), in(0x1F4, 0x00), in(0x1F6, 0x00)}},
    {"the task file keeps what is written", {out(0x1F2, 0x11), out(0x1F3, 0x22), out(0x1F4, 0x33), out(0x1F5, 0x02),
                                             out(0x1F6, 0xA3), in(0x1F2, 0x11), in(0x1F3, 0x22), in(0x1F4, 0x33),
                                             in(0x1F5, 0x02), in(0x1F6, 0xA3)}},
    {"an unknown command is aborted", {out(0x1F7, 0xE0), irq(), in(0x1F7, 0x51), in(0x1F1, 0x04)}},
    {"drive 1, not there: not ready, a command aborted",
     {out(0x1F6, 0xB0), in(0x1F7, 0x00), out(0x1F7, 0x10), irq(), in(0x1F7, 0x01), in(0x1F1, 0x04)}},
    {"restore", task(0, 0, 0, 0, 0x10) + std::vector<Op>{irq(), in(0x1F7, 0x50), in(0x1F1, 0x00)}},
    {"seek: busy, then seek complete", task(0, 0, 300, 0, 0x70) + std::vector<Op>{in(0x1F7, 0xC0), irq(), in(0x1F7, 0x50)}},
    {"read two sectors: data for each, then the task file at the last one",
     task(2, 16, 10, 3, 0x20) + std::vector<Op>{irq(), in(0x1F7, 0x58), read_sector(10 | (3 << 5 | 16) << 8), irq(),
                                                read_sector(10 | (3 << 5 | 17) << 8), not_busy(), in(0x1F7, 0x50),
                                                in(0x1F2, 0x00), in(0x1F3, 0x11), in(0x1F6, 0xA3)}},
    {"a multi-sector read crosses to the next head and cylinder",
     task(2, 17, 7, 3, 0x20) + std::vector<Op>{irq(), read_sector(7 | (3 << 5 | 17) << 8), irq(),
                                               read_sector(8 | (0 << 5 | 1) << 8), not_busy(), in(0x1F4, 8),
                                               in(0x1F6, 0xA0), in(0x1F3, 1)}},
    {"a sector past the track's last: ID not found", task(1, 18, 0, 0, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51),
                                                                                               in(0x1F1, 0x10), in(0x1F3, 18)}},
    {"a head the drive lacks: ID not found", task(1, 1, 0, 4, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x10)}},
    {"a cylinder past the drive's last: ID not found", task(1, 1, 700, 0, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51),
                                                                                                  in(0x1F1, 0x10)}},
    {"verify a track", task(17, 1, 20, 1, 0x40) + std::vector<Op>{irq(), in(0x1F7, 0x50), in(0x1F2, 0x00), in(0x1F3, 17)}},
    {"write a sector: the buffer first, then the interrupt once it is written",
     task(1, 5, 2, 0, 0x30) + std::vector<Op>{in(0x1F7, 0x58), write_sector(0xA5), irq(), in(0x1F7, 0x50), in(0x1F1, 0x00)}},
    {"the diagnostic", {out(0x1F7, 0x90), in(0x1F7, 0xD0), irq(), in(0x1F7, 0x50), in(0x1F1, 0x01)}},
    {"initialize drive parameters", {out(0x1F2, 17), out(0x1F6, 0xA3), out(0x1F7, 0x91), irq(), in(0x1F7, 0x50)}},
    {"reset through the fixed disk register: busy, then the diagnostic code and the first values",
     {out(0x1F2, 9), out(0x3F6, 0x04), in(0x1F7, 0xD0), out(0x3F6, 0x00), in(0x1F7, 0xD0), not_busy(), in(0x1F7, 0x50),
      in(0x1F1, 0x01), in(0x1F2, 0x01)}},
    {"the fixed disk register is write-only", {in(0x3F6, 0xFF)}},
};
// clang-format on

class FixedDiskPorts : public ::testing::TestWithParam<Sequence> {};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.what; }

}  // namespace

// Traced for the read of two sectors from sector 16: each sector read takes one off the count and
// the sector register stops at the last one, so 1F2h ends at 0 and 1F3h at 11h, not 12h.
TEST_P(FixedDiskPorts, FollowTheCommandSequence) {
    Hdc h;
    h.run(GetParam().ops);
}

INSTANTIATE_TEST_SUITE_P(FixedDisk, FixedDiskPorts, ::testing::ValuesIn(kSequences));

TEST(FixedDisk, TheIndexBitPulsesOnceARevolution) {
    Hdc h;
    int pulses = 0;
    bool was = false;
    // Samples every 20 microseconds and counts rising edges only, so a pulse that spans several
    // samples counts once.
    for (uint64_t t = 0; t < 3 * kRev; t += 20'000) {
        const bool now = h.m->port_in(0x1F7) & 0x02;
        if (now && !was) ++pulses;
        was = now;
        h.m->sleep(20'000);
    }
    // The sampling starts at no particular angle and may cut a pulse at either end, so one more or
    // one fewer than three is accepted.
    EXPECT_GE(pulses, 2);
    EXPECT_LE(pulses, 4);
}

TEST(FixedDisk, WriteReachesTheImage) {
    Hdc h;
    // No interrupt announces the first buffer of a write. The one after the first sector means it
    // is written and the second buffer is wanted; the one after the second ends the command.
    h.run(task(2, 5, 2, 1, 0x30) +
          std::vector<Op>{write_sector(0x11), irq(), write_sector(0x22), irq(), in(0x1F7, 0x50)});
    uint8_t s[512];
    // Cylinder 2, head 1, sector 5 is block 157. The first byte of one sector and the last byte of
    // the next are checked, so both ends of the transfer are covered.
    ASSERT_TRUE(h.image->read(((2 * 4 + 1) * 17 + 4) * 512, s, 512));
    EXPECT_EQ(s[0], 0x11);
    ASSERT_TRUE(h.image->read(((2 * 4 + 1) * 17 + 5) * 512, s, 512));
    EXPECT_EQ(s[511], 0x22);
}

TEST(FixedDisk, BadSectorIsUncorrectableAndTheTaskFileNamesIt) {
    Hdc h;
    h.drive().bad.insert({20, 1, 9});
    // The verify passes sectors 1 to 8 and stops at 9 with that sector still counted, which leaves
    // 17 - 8 = 9 in the count register.
    h.run(task(17, 1, 20, 1, 0x41) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x40), in(0x1F3, 9),
                                                     in(0x1F2, 17 - 8), in(0x1F4, 20), in(0x1F6, 0xA1)});
    h.run(task(1, 9, 20, 1, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x40)});
}

TEST(FixedDisk, RetriesRereadABadSectorBeforeGivingUp) {
    Hdc h;
    h.drive().bad.insert({0, 0, 1});
    uint64_t t0 = h.m->now();
    // Bit 0 of the command turns retries off: 21h gives up at once, 20h tries again.
    h.run(task(1, 1, 0, 0, 0x21) + std::vector<Op>{irq()});
    const uint64_t without = h.m->now() - t0;
    t0 = h.m->now();
    h.run(task(1, 1, 0, 0, 0x20) + std::vector<Op>{irq()});
    // A retry has to wait until the sector comes round again, so it costs a turn; the command with
    // retries must take at least seven turns longer.
    EXPECT_GE(h.m->now() - t0, without + 7 * kRev);
}

TEST(FixedDisk, SeekErrorLandsOnTheNextCylinderAndTheSectorIsNotFound) {
    Hdc h;
    h.drive().seek_error = true;
    // The heads stand on cylinder 101, whose IDs do not carry the 100 asked for, so the search
    // ends with ID not found and not with a seek fault.
    h.run(task(1, 1, 100, 0, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x10)});
    EXPECT_EQ(h.drive().cylinder, 101u);
    h.run(task(0, 0, 0, 0, 0x10) + std::vector<Op>{irq(), in(0x1F7, 0x50)});
    EXPECT_EQ(h.drive().cylinder, 0u) << "restore finds track 0";
    // After the restore the heads are already on cylinder 0, so the read finds its sector there.
    h.run(task(1, 1, 0, 0, 0x21) + std::vector<Op>{irq(), read_sector(0 | (0 << 5 | 1) << 8)});
}

TEST(FixedDisk, FailedControllerGivesItsCodeAndAbortsTheRest) {
    Hdc h;
    h.m->fixed_disk.set_diagnostic_code(0x02);
    // The diagnostic reports code 02h with the error bit set, and a restore is then aborted with
    // 04h. A reset brings the code back in place of that 04h.
    h.run({out(0x1F7, 0x90), irq(), in(0x1F7, 0x51), in(0x1F1, 0x02), out(0x1F7, 0x10), irq(), in(0x1F7, 0x51),
           in(0x1F1, 0x04), out(0x3F6, 0x04), out(0x3F6, 0x00), not_busy(), in(0x1F1, 0x02)});
}

TEST(FixedDisk, AReadOnlyImageAnswersAWriteWithAWriteFault) {
    Hdc h;
    h.image->set_read_only(true);
    // The buffer is still accepted; the failure shows only when the sector should go to the image.
    // 71h is the idle 50h with write fault 20h and error 01h.
    h.run(task(1, 1, 0, 0, 0x30) + std::vector<Op>{write_sector(0), irq(), in(0x1F7, 0x71), in(0x1F1, 0x04)});
}

TEST(FixedDisk, FormatSetsTheInterleaveAndBadBlocksAndZerosTheTrack) {
    Hdc h;
    // Interleave 2, sector 4 flagged bad.
    const uint8_t order[17] = {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9};
    std::vector<Op> table;
    h.run(task(17, 0, 3, 2, 0x50) + std::vector<Op>{in(0x1F7, 0x58)});
    for (unsigned i = 0; i < 256; ++i) {
        // Each word describes one place on the track: flag in the low byte, sector number in the
        // high byte. After 17 entries zeros fill the buffer up to 256 words, since the command
        // waits for all of it.
        const uint8_t flag = i < 17 && order[i] == 4 ? 0x80 : 0x00, sector = i < 17 ? order[i] : 0;
        h.m->port_out16(0x1F0, static_cast<uint16_t>(sector << 8 | flag));
    }
    h.run({irq(), in(0x1F7, 0x50)});
    // The fixture had put 4503h at the start of this sector, so a zero proves that the format
    // cleared it.
    h.run(task(1, 5, 3, 2, 0x21) + std::vector<Op>{irq(), read_sector(0)});
    h.run(task(1, 4, 3, 2, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x80)});
    // Sectors 2 and 3 from the index: past five sector times with every other sector between
    // them, three on a track of the image's own order (cylinder 0: no skew yet).
    auto from_index = [&h](uint16_t cyl) {
        // Seeks first, so that head movement is not part of the time measured.
        h.run(task(0, 0, cyl, 2, 0x70) + std::vector<Op>{irq()});
        // The angle of the disk follows machine time, so a multiple of a turn is the index, the
        // start of the track.
        h.m->sleep(kRev - h.m->now() % kRev);
        const uint64_t t0 = h.m->now();
        h.run(task(2, 2, cyl, 2, 0x41) + std::vector<Op>{irq(), in(0x1F7, 0x50)});
        return h.m->now() - t0;
    };
    // Interleaved, sector 3 is in the fifth place and ends after 5/17 of a turn. In plain order it
    // ends after 3/17, and the limit of 4/17 leaves one sector time to spare.
    EXPECT_GE(from_index(3), kRev * 5 / 17);
    EXPECT_LT(from_index(0), kRev * 4 / 17);
}

TEST(FixedDisk, AFormatTheImageCannotHoldLeavesNoIds) {
    Hdc h;
    // Sixteen sectors do not fit the image's fixed 17 to a track. The command still ends without
    // an error, but a later read finds no ID on that track.
    h.run(task(16, 0, 3, 0, 0x50) + std::vector<Op>{});
    for (unsigned i = 0; i < 256; ++i) h.m->port_out16(0x1F0, static_cast<uint16_t>((i < 16 ? i + 1 : 0) << 8));
    h.run({irq(), in(0x1F7, 0x50)});
    h.run(task(1, 1, 3, 0, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x10)});
    uint8_t s[512];
    ASSERT_TRUE(h.image->read((3 * 4 * 17) * 512, s, 512));
    // The 3 is the cylinder mark from the fixture, at the first sector of cylinder 3, head 0.
    EXPECT_EQ(s[0], 3) << "the image keeps its data";
}

TEST(FixedDisk, LongReadGivesTheEccAndALongWriteWithAnotherMakesTheSectorUncorrectable) {
    Hdc h;
    h.run(task(1, 1, 0, 0, 0x22) + std::vector<Op>{irq()});
    // A long transfer is 512 bytes of data followed by 4 bytes of ECC.
    std::vector<uint8_t> data(516);
    for (int i = 0; i < 512; i += 2) {
        const uint16_t w = h.m->port_in16(0x1F0);
        data[i] = static_cast<uint8_t>(w);
        data[i + 1] = static_cast<uint8_t>(w >> 8);
    }
    // The data goes by words but the ECC by bytes, one for each access; in the data part a byte
    // access would use up a whole word.
    for (int i = 512; i < 516; ++i) data[i] = h.m->port_in(0x1F0);
    h.run({not_busy(), in(0x1F7, 0x50)});
    // Only the ECC changes, the data goes back as it was read. The following plain read then finds
    // that the two do not agree and reports 40h.
    data[515] ^= 0xFF;
    h.run(task(1, 1, 0, 0, 0x32) + std::vector<Op>{});
    for (int i = 0; i < 512; i += 2) h.m->port_out16(0x1F0, static_cast<uint16_t>(data[i] | data[i + 1] << 8));
    for (int i = 512; i < 516; ++i) h.m->port_out(0x1F0, data[i]);
    h.run({irq(), in(0x1F7, 0x50)});
    h.run(task(1, 1, 0, 0, 0x21) + std::vector<Op>{irq(), in(0x1F7, 0x51), in(0x1F1, 0x40)});
    data[515] ^= 0xFF;  // the right ECC again
    h.run(task(1, 1, 0, 0, 0x32) + std::vector<Op>{});
    for (int i = 0; i < 512; i += 2) h.m->port_out16(0x1F0, static_cast<uint16_t>(data[i] | data[i + 1] << 8));
    for (int i = 512; i < 516; ++i) h.m->port_out(0x1F0, data[i]);
    h.run({irq(), in(0x1F7, 0x50)});
    // With the first ECC restored the same data reads without error again, so the fault lay in the
    // stored ECC alone.
    h.run(task(1, 1, 0, 0, 0x21) + std::vector<Op>{irq(), read_sector(0 | (0 << 5 | 1) << 8)});
}

TEST(FixedDisk, SeeksAndSectorsTakeMachineTime) {
    Hdc h;
    uint64_t t0 = h.m->now();
    h.run(task(0, 0, 614, 0, 0x70) + std::vector<Op>{irq()});
    const uint64_t full = h.m->now() - t0;
    EXPECT_GT(full, 40'000'000u);
    EXPECT_LT(full, 100'000'000u);
    t0 = h.m->now();
    h.run(task(0, 0, 613, 0, 0x70) + std::vector<Op>{irq()});
    // One cylinder back against 614 across: less than a fifth of the time shows that the distance
    // counts.
    EXPECT_LT(h.m->now() - t0, full / 5) << "the next cylinder is near";
    // A whole cylinder verified: four revolutions, give or take the first sector's wait.
    t0 = h.m->now();
    // 68 sectors are 4 heads of 17, so the command covers the cylinder from its first sector to
    // its last.
    h.run(task(68, 1, 613, 0, 0x40) + std::vector<Op>{irq(), in(0x1F7, 0x50)});
    EXPECT_GE(h.m->now() - t0, 4 * kRev - kRev / 17);
    EXPECT_LT(h.m->now() - t0, 5 * kRev + 1'000'000);
}

TEST(FixedDisk, ThePassToTheNextCylinderFindsItsFirstSectorSoon) {
    Hdc h;
    // Leaves the heads on cylinder 10 just after its last sector, so the second verify begins as a
    // continued transfer would.
    h.run(task(68, 1, 10, 0, 0x40) + std::vector<Op>{irq()});
    const uint64_t t0 = h.m->now();
    h.run(task(68, 1, 11, 0, 0x40) + std::vector<Op>{irq(), in(0x1F7, 0x50)});
    EXPECT_LT(h.m->now() - t0, 4 * kRev + kRev / 2) << "cylinder skew: no revolution lost after the seek";
}

TEST(FixedDisk, InterruptReachesIrq14UnlessDisabledOrDead) {
    Hdc h;
    auto irr14 = [&h] {
        // 0Ah makes the next read of A0h return the request register, where bit 6 is IRQ 14.
        // Requests show there even while they are masked.
        h.m->port_out(0xA0, 0x0A);
        return (h.m->port_in(0xA0) & 0x40) != 0;
    };
    h.m->port_out(0x3F6, 0x02);  // interrupts disabled
    h.run({out(0x1F7, 0x10), irq()});
    EXPECT_FALSE(irr14());
    // Acknowledges the interrupt raised while disabled; otherwise it would still be pending when
    // the next write enables interrupts.
    h.m->port_in(0x1F7);
    h.m->port_out(0x3F6, 0x00);
    h.run({out(0x1F7, 0x10), irq()});
    EXPECT_TRUE(irr14());
    // Sets the second interrupt controller up afresh, the first byte to A0h and the rest to A1h,
    // ending with all lines masked. The request just seen must not stay latched, or the check of
    // the dead line would find it.
    for (uint8_t icw : {0x11, 0x70, 0x02, 0x01, 0xFF}) h.m->port_out(icw == 0x11 ? 0xA0 : 0xA1, icw);
    h.m->fixed_disk.set_irq_dead(true);
    h.run({out(0x1F7, 0x10), irq()});
    EXPECT_FALSE(irr14());
}

TEST(FixedDisk, ByteAccessToTheDataPortMovesAWord) {
    Hdc h;
    h.run(task(1, 2, 1, 0, 0x20) + std::vector<Op>{irq()});
    // The sector begins with the word 0201h. The first access gives its low byte and discards the
    // 02h; the next one comes from the second word, which the fixture left at zero.
    EXPECT_EQ(h.m->port_in(0x1F0), 1);
    EXPECT_EQ(h.m->port_in(0x1F0), 0x00) << "the second word of the sector, not the high byte of the first";
}

TEST(FixedDisk, DigitalInputShowsDriveAndHeadActiveLow) {
    Hdc h;
    h.m->port_out(0x1F6, 0xA5);
    // Bits 2 to 5 hold the head inverted and the low two bits the drive selects, where the
    // selected drive reads 0. Head 5 on drive 0 gives 40h | 28h | 02h = 6Ah. Bit 7 is not the
    // fixed disk's and is masked off.
    EXPECT_EQ(h.m->port_in(0x3F7) & 0x7F, 0x40 | (~5 & 0x0F) << 2 | 0x02);
    h.m->port_out(0x1F6, 0xBD);  // drive 1, head 13 without head select 3: head 5
    EXPECT_EQ(h.m->port_in(0x3F7) & 0x7F, 0x40 | (~5 & 0x0F) << 2 | 0x01);
    // Bit 3 of the fixed disk register lets head select 3 through, so the same BDh now shows head
    // 13: 40h | 08h | 01h = 49h.
    h.m->port_out(0x3F6, 0x08);
    EXPECT_EQ(h.m->port_in(0x3F7) & 0x7F, 0x40 | (~13 & 0x0F) << 2 | 0x01);
}

TEST(FixedDiskTypes, TheTableHasTheAtsRows) {
    const auto rom = fixed_disk_table();
    // Rows are 16 bytes long and start with type 1, so type n begins at (n - 1) * 16. Within a
    // row, 0 and 1 are the cylinders, 2 the heads, 5 and 6 the precompensation cylinder, 8 the
    // control byte and 14 the sectors per track.
    EXPECT_EQ(rom[16 + 0] | rom[16 + 1] << 8, 615);  // type 2
    EXPECT_EQ(rom[16 + 2], 4);
    EXPECT_EQ(rom[16 + 5] | rom[16 + 6] << 8, 300);
    EXPECT_EQ(rom[16 + 14], 17);
    EXPECT_EQ(rom[8 * 16 + 8], 0x08) << "type 9 has 15 heads: more than 8";
    EXPECT_EQ(rom[14 * 16 + 0], 0) << "type 15 is reserved";
    EXPECT_FALSE(fixed_disk_type(15));
    EXPECT_FALSE(fixed_disk_type(47));
    // 615 * 4 * 17 * 512, the size of the image the Hdc fixture builds.
    EXPECT_EQ(fixed_disk_type(2)->bytes(), 21411840u);
}

}  // namespace kmqt::pc
