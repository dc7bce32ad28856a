// The 8237A pair and the page registers through their ports, as the datasheet's sequences
// program them: the byte pointer flip-flop, base and current registers, mask, mode, request
// and status, terminal count with and without auto-initialisation, and the transfers a device
// makes on a channel (memory addresses from the page registers, wrapping inside the page).
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

// One step of a sequence: write `value` to `port`, or read `port` and expect `value`.
struct Step {
    char op;  // 'W' or 'R'
    uint16_t port;
    uint8_t value;
};

// The steps share one machine, so each sees the flip-flop and the registers as the earlier ones
// left them. That is why the entries that program a 16-bit register clear the flip-flop first,
// through 0Ch or, for DMA 2, D8h.
struct Sequence {
    const char* what;
    std::vector<Step> steps;
};

// clang-format off
const Sequence kSequences[] = {
    {"the flip-flop takes the low byte, then the high byte, of an address",
     {{'W', 0x0C, 0}, {'W', 0x02, 0x34}, {'W', 0x02, 0x12}, {'R', 0x02, 0x34}, {'R', 0x02, 0x12}}},
    {"one flip-flop serves every register of a controller",
     {{'W', 0x0C, 0}, {'W', 0x02, 0x34}, {'W', 0x03, 0x56}, {'W', 0x0C, 0}, {'R', 0x03, 0x00}, {'R', 0x03, 0x56},
      {'R', 0x02, 0x34}, {'R', 0x02, 0x00}}},
    {"clearing the flip-flop starts again at the low byte",
     {{'W', 0x0C, 0}, {'W', 0x06, 0xAA}, {'W', 0x0C, 0}, {'W', 0x06, 0x55}, {'W', 0x06, 0x66}, {'W', 0x0C, 0},
      {'R', 0x06, 0x55}, {'R', 0x06, 0x66}}},
    {"master clear resets the flip-flop",
     {{'W', 0x0C, 0}, {'W', 0x00, 0x11}, {'W', 0x0D, 0}, {'W', 0x00, 0x22}, {'W', 0x00, 0x33}, {'W', 0x0C, 0},
      {'R', 0x00, 0x22}, {'R', 0x00, 0x33}}},
    {"DMA 2 answers at even ports from C0h, an odd port as the even one below it",
     {{'W', 0xD8, 0}, {'W', 0xC4, 0x78}, {'W', 0xC5, 0x56}, {'W', 0xD8, 0}, {'R', 0xC4, 0x78}, {'R', 0xC4, 0x56},
      {'W', 0xD8, 0}, {'R', 0x04, 0x00}}},
    {"page registers keep what is written, the spare ones too",
     {{'W', 0x81, 0x12}, {'W', 0x82, 0x34}, {'W', 0x83, 0x56}, {'W', 0x87, 0x78}, {'W', 0x84, 0x9A},
      {'W', 0x8F, 0xBC}, {'R', 0x81, 0x12}, {'R', 0x82, 0x34}, {'R', 0x83, 0x56}, {'R', 0x87, 0x78},
      {'R', 0x84, 0x9A}, {'R', 0x8F, 0xBC}}},
    {"a software request in block mode runs to terminal count: status, count FFFFh, address past",
     {{'W', 0x0C, 0}, {'W', 0x0B, 0x81}, {'W', 0x02, 0x00}, {'W', 0x02, 0x10}, {'W', 0x03, 0x03}, {'W', 0x03, 0x00},
      {'W', 0x09, 0x05}, {'R', 0x08, 0x02}, {'R', 0x08, 0x00}, {'R', 0x03, 0xFF}, {'R', 0x03, 0xFF},
      {'R', 0x02, 0x04}, {'R', 0x02, 0x10}}},
    {"a software request outside block mode waits, and shows in the status",
     {{'W', 0x0B, 0x41}, {'W', 0x09, 0x05}, {'R', 0x08, 0x20}, {'W', 0x09, 0x01}, {'R', 0x08, 0x00}}},
    {"auto-initialisation reloads the base registers at terminal count",
     {{'W', 0x0C, 0}, {'W', 0x0B, 0x93}, {'W', 0x06, 0x00}, {'W', 0x06, 0x20}, {'W', 0x07, 0x01}, {'W', 0x07, 0x00},
      {'W', 0x09, 0x07}, {'R', 0x08, 0x08}, {'R', 0x07, 0x01}, {'R', 0x07, 0x00}, {'R', 0x06, 0x00},
      {'R', 0x06, 0x20}}},
    {"address decrement counts down",
     {{'W', 0x0C, 0}, {'W', 0x0B, 0xA0}, {'W', 0x00, 0x05}, {'W', 0x00, 0x00}, {'W', 0x01, 0x02}, {'W', 0x01, 0x00},
      {'W', 0x09, 0x04}, {'R', 0x00, 0x02}, {'R', 0x00, 0x00}}},
    {"a disabled controller serves no request",
     {{'W', 0x0C, 0}, {'W', 0x08, 0x04}, {'W', 0x0B, 0x81}, {'W', 0x03, 0x03}, {'W', 0x03, 0x00}, {'W', 0x09, 0x05},
      {'R', 0x08, 0x20}, {'W', 0x0C, 0}, {'R', 0x03, 0x03}}},
    {"a word channel's block runs in words",
     {{'W', 0xD8, 0}, {'W', 0xD6, 0x85}, {'W', 0xC4, 0x00}, {'W', 0xC4, 0x01}, {'W', 0xC6, 0x07}, {'W', 0xC6, 0x00},
      {'W', 0xD2, 0x05}, {'R', 0xD0, 0x02}, {'W', 0xD8, 0}, {'R', 0xC4, 0x08}, {'R', 0xC4, 0x01}}},
    {"the temporary register and the write-only registers",
     {{'R', 0x0D, 0x00}, {'R', 0x0F, 0xFF}, {'R', 0x0B, 0xFF}, {'R', 0x0A, 0xFF}}},
};
// clang-format on

class DmaPorts : public ::testing::TestWithParam<Sequence> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Sequence; without it a failing case would be shown as raw bytes.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.what; }

}  // namespace

// A new machine for each entry keeps one sequence's registers out of the next. The block mode
// entry, traced: mode 81h is channel 1, address 1000h, count 0003h. Request 05h runs four cycles,
// so the count goes through zero to FFFFh and the address ends at 1004h. The status then reads 02h
// once and 00h the second time, because reading it clears the terminal count bits.
TEST_P(DmaPorts, FollowTheDatasheetSequence) {
    Machine m;
    size_t i = 0;
    for (const Step& s : GetParam().steps) {
        // A read of an address or count port moves the flip-flop on just as a write does. A wrong
        // value is therefore only recorded with EXPECT, and the remaining steps still run in their
        // places.
        if (s.op == 'W')
            m.port_out(s.port, s.value);
        else
            EXPECT_EQ(m.port_in(s.port), s.value) << "step " << i << ": IN " << std::hex << s.port;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Dma, DmaPorts, ::testing::ValuesIn(kSequences));

class DmaChannel : public ::testing::Test {
protected:
    Machine m;
    // Channel `n` of DMA 1 at `page`:`address`, `count` + 1 cycles, in `mode`, unmasked.
    void program(unsigned n, uint8_t mode, uint8_t page, uint16_t address, uint16_t count) {
        // Indexed by channel, because the page ports do not follow the channel order: channel 2
        // has 81h, channel 1 has 83h.
        static constexpr uint16_t kPage[] = {0x87, 0x83, 0x81, 0x82};
        // Bit 2 sets the mask and the low two bits choose the channel, so n = 2 writes 06h here
        // and 02h at the end. The channel stays masked while its registers are only half written.
        m.port_out(0x0A, static_cast<uint8_t>(0x04 | n));
        // The next four writes count on this: each register takes its low byte first, and an odd
        // number of earlier accesses would swap the halves.
        m.port_out(0x0C, 0);
        // The mode byte carries its channel in the low two bits, so callers pass it with those
        // bits clear: 44h for channel 2 becomes 46h.
        m.port_out(0x0B, static_cast<uint8_t>(mode | n));
        // Address ports are the even ones and count ports the odd ones after them: channel 2 uses
        // 04h and 05h.
        m.port_out(static_cast<uint16_t>(2 * n), static_cast<uint8_t>(address));
        m.port_out(static_cast<uint16_t>(2 * n), static_cast<uint8_t>(address >> 8));
        m.port_out(static_cast<uint16_t>(2 * n + 1), static_cast<uint8_t>(count));
        m.port_out(static_cast<uint16_t>(2 * n + 1), static_cast<uint8_t>(count >> 8));
        m.port_out(kPage[n], page);
        m.port_out(0x0A, static_cast<uint8_t>(n));
    }
};

TEST_F(DmaChannel, MasterClearMasksEveryChannel) {
    program(2, 0x44, 0, 0, 1);
    m.port_out(0x0D, 0);
    uint16_t data = 0x55;
    // With a count of 1 the first of two cycles returns false even on an open channel, since true
    // means terminal count. The check of masked() below is what tells the two apart.
    EXPECT_FALSE(m.dma.cycle(2, data));
    EXPECT_TRUE(m.dma.masked(2));
}

TEST_F(DmaChannel, DeviceToMemoryThroughThePageUntilTerminalCount) {
    // A count of 2 means three cycles: the loop makes the first two, which return false, and the
    // third reaches terminal count and returns true.
    program(2, 0x44, 0x02, 0x3000, 2);  // single mode, write to memory
    for (uint8_t b : {0x11, 0x22}) {
        uint16_t data = b;
        EXPECT_EQ(m.dma.cycle(2, data), false);
    }
    uint16_t last = 0x33;
    EXPECT_EQ(m.dma.cycle(2, last), true);
    // The page supplies the bits from 16 up: 02h and 3000h give 23000h.
    EXPECT_EQ(m.mem.read8(0x23000), 0x11);
    EXPECT_EQ(m.mem.read8(0x23001), 0x22);
    EXPECT_EQ(m.mem.read8(0x23002), 0x33);
    // The low four bits are the terminal count flags, one for each channel, so channel 2 shows as
    // 04h; the request bits above them are masked off.
    EXPECT_EQ(m.port_in(0x08) & 0x0F, 0x04);
    EXPECT_TRUE(m.dma.masked(2)) << "terminal count without auto-initialisation masks the channel";
    uint16_t more = 0;
    EXPECT_FALSE(m.dma.cycle(2, more));
}

TEST_F(DmaChannel, MemoryToDeviceAndVerifyMoveWhatTheyShould) {
    m.mem.write8(0x10000, 0xA5);
    program(2, 0x48, 0x01, 0x0000, 0);  // read from memory
    uint16_t data = 0;
    // A count of 0 is a single cycle, so the first one is already the last.
    EXPECT_EQ(m.dma.cycle(2, data), true);
    EXPECT_EQ(data, 0xA5);
    program(2, 0x40, 0x01, 0x0000, 0);  // verify: nothing is written
    uint16_t junk = 0x5A;
    // Verify counts and ends like a real transfer; had it written, 5Ah would now stand in place of
    // A5h.
    EXPECT_EQ(m.dma.cycle(2, junk), true);
    EXPECT_EQ(m.mem.read8(0x10000), 0xA5);
}

TEST_F(DmaChannel, ByteAddressWrapsInsideItsPage) {
    // Starts on the last byte of page 3 with two cycles to go, so the second one has to cross the
    // 16-bit limit.
    program(2, 0x44, 0x03, 0xFFFF, 1);
    uint16_t a = 0x01, b = 0x02;
    m.dma.cycle(2, a);
    m.dma.cycle(2, b);
    EXPECT_EQ(m.mem.read8(0x3FFFF), 0x01);
    EXPECT_EQ(m.mem.read8(0x30000), 0x02) << "the 8237's address carries not into the page register";
    // This is where the second byte would land if the carry reached the page.
    EXPECT_EQ(m.mem.read8(0x40000), 0x00);
}

TEST_F(DmaChannel, WordChannelsAddressWordsAndIgnorePageBitZero) {
    // Channel 5 is channel 1 of the second controller, so its mask and mode bytes carry 1 in the
    // low two bits.
    m.port_out(0xD4, 0x05 | 0x04);  // mask channel 5
    m.port_out(0xD8, 0);
    m.port_out(0xD6, 0x45);  // single, write to memory, channel 5
    m.port_out(0xC4, 0x00);
    m.port_out(0xC4, 0x80);  // word 8000h: byte offset 10000h
    m.port_out(0xC6, 0x00);
    m.port_out(0xC6, 0x00);
    m.port_out(0x8B, 0x03);  // page bit 0 is A16 of the byte channels only
    m.port_out(0xD4, 0x01);
    // Page 03h without bit 0 gives 20000h, and word 8000h doubled gives 10000h; together they make
    // 30000h.
    EXPECT_EQ(m.dma.address(5), 0x30000u);
    uint16_t w = 0xBEEF;
    EXPECT_EQ(m.dma.cycle(5, w), true);
    EXPECT_EQ(m.mem.read16(0x30000), 0xBEEF);
}

TEST_F(DmaChannel, CascadeChannelTransfersNothing) {
    m.port_out(0xD6, 0xC0);  // channel 4: cascade
    // Unmasked on purpose, so that it is the cascade mode and not the mask that stops the cycle.
    m.port_out(0xD4, 0x00);
    uint16_t w = 0;
    EXPECT_FALSE(m.dma.cycle(4, w));
}

TEST_F(DmaChannel, StuckBitsShowInReadBackAndInTheAddressesUsed) {
    // The first number holds the bits stuck at one, the second those stuck at zero. Address 5555h
    // with 0020h set and 0001h cleared becomes 5574h, and count 0000h becomes 0100h.
    m.dma.set_stuck(3, Dma::Register::Address, {0x0020, 0x0001});
    m.dma.set_stuck(3, Dma::Register::Count, {0x0100, 0x0000});
    program(3, 0x44, 0x00, 0x5555, 0x0000);
    m.port_out(0x0C, 0);
    EXPECT_EQ(m.port_in(0x06), 0x74);
    EXPECT_EQ(m.port_in(0x06), 0x55);
    EXPECT_EQ(m.port_in(0x07), 0x00);
    EXPECT_EQ(m.port_in(0x07), 0x01);
    uint16_t b = 0x99;
    m.dma.cycle(3, b);
    // The transfer goes to the altered address, not to the 5555h that was programmed.
    EXPECT_EQ(m.mem.read8(0x5574), 0x99);
    m.dma.clear_stuck();
    m.port_out(0x0C, 0);
    // The one cycle counted down from a low byte of 00h, which leaves FFh there.
    EXPECT_EQ(m.port_in(0x07), 0xFF);
}

}  // namespace kmqt::pc
