// The 8259A pair as its data sheet sequences it: initialisation words, fully nested priorities,
// the end-of-interrupt commands and rotation, special mask mode, the poll command, automatic
// EOI, edge and level inputs, the cascade, spurious requests, and the faults of its inputs and
// masks. Driven through the ports; an acknowledge stands for the CPU's INTA cycles.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/pc/pic.h"

namespace kmqt::pc {

namespace {

class PicTest : public ::testing::Test {
protected:
    Pic pic;
    // ICW1-ICW4 as the AT's BIOS writes them, every level unmasked.
    void SetUp() override {
        init(0x20, {0x11, 0x08, 0x04, 0x01});
        init(0xA0, {0x11, 0x70, 0x02, 0x01});
        pic.out8(0x21, 0x00);
        pic.out8(0xA1, 0x00);
    }
    void init(uint16_t port, std::initializer_list<uint8_t> words) {
        auto w = words.begin();
        pic.out8(port, *w++);
        for (; w != words.end(); ++w) pic.out8(static_cast<uint16_t>(port + 1), *w);
    }
    uint8_t irr(uint16_t port = 0x20) {
        pic.out8(port, 0x0A);
        return pic.in8(port);
    }
    uint8_t isr(uint16_t port = 0x20) {
        pic.out8(port, 0x0B);
        return pic.in8(port);
    }
    void eoi(uint8_t ocw2 = 0x20, uint16_t port = 0x20) { pic.out8(port, ocw2); }
};

}  // namespace

TEST_F(PicTest, InitialisationSetsTheVectorsAndClearsTheMask) {
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    init(0x20, {0x13, 0x50});  // single, with ICW4 but no ICW3
    pic.out8(0x21, 0x01);      // ICW4
    pic.out8(0x21, 0xF7);      // now OCW1: the mask
    EXPECT_EQ(pic.in8(0x21), 0xF7);
    EXPECT_EQ(isr(), 0x00) << "ICW1 ends what was in service";
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(), 0x53);
    init(0x20, {0x10, 0x60, 0x04});  // no ICW4: two words after ICW1
    pic.out8(0x21, 0x7F);
    EXPECT_EQ(pic.in8(0x21), 0x7F);
}

TEST_F(PicTest, FullyNestedPrioritiesAndTheEndOfInterruptCommands) {
    struct Step {
        char op;  // r raise, a acknowledge (expect vector), e OCW2, i expect ISR, q expect IRR, p pending?
        unsigned arg;
    } steps[] = {
        {'r', 5},    {'r', 3},    {'q', 0x28}, {'a', 0x0B}, {'i', 0x08}, {'p', 0},     // 5 waits behind 3
        {'r', 1},    {'p', 1},    {'a', 0x09}, {'i', 0x0A}, {'e', 0x20}, {'i', 0x08},  // 1 nests, then ends
        {'e', 0x20}, {'a', 0x0D}, {'i', 0x20}, {'r', 7},    {'e', 0x65}, {'i', 0x00},  // specific EOI of 5
        {'a', 0x0F}, {'e', 0x67}, {'p', 0},    {'a', 0x0F}, {'i', 0x00},               // nothing left: spurious
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, s.op) + " " + std::to_string(s.arg));
        switch (s.op) {
            case 'r': pic.raise(s.arg); break;
            case 'a': EXPECT_EQ(pic.acknowledge(), s.arg); break;
            case 'e': eoi(static_cast<uint8_t>(s.arg)); break;
            case 'i': EXPECT_EQ(isr(), s.arg); break;
            case 'q': EXPECT_EQ(irr(), s.arg); break;
            case 'p': EXPECT_EQ(pic.pending(), s.arg != 0); break;
        }
    }
}

TEST_F(PicTest, RotationMakesTheServedLevelTheLowest) {
    pic.raise(2);
    pic.raise(5);
    EXPECT_EQ(pic.acknowledge(), 0x0A);
    eoi(0xA0);  // rotate on non-specific EOI: 2 is now the lowest, 3 the highest
    pic.raise(2);
    EXPECT_EQ(pic.acknowledge(), 0x0D);
    eoi(0x20);
    EXPECT_EQ(pic.acknowledge(), 0x0A);
    eoi(0x20);
    eoi(0xC4);  // set priority: 4 lowest, 5 highest
    pic.raise(4);
    pic.raise(6);
    EXPECT_EQ(pic.acknowledge(), 0x0E);
    eoi(0xE6);  // rotate on specific EOI of 6
    pic.raise(6);
    EXPECT_EQ(pic.acknowledge(), 0x0C) << "4 is above 6 now";
}

TEST_F(PicTest, SpecialMaskModeLetsLowerLevelsIn) {
    pic.raise(2);
    EXPECT_EQ(pic.acknowledge(), 0x0A);
    pic.raise(5);
    EXPECT_FALSE(pic.pending()) << "fully nested: 2 holds 5 off";
    pic.out8(0x21, 0x04);  // mask the level in service
    pic.out8(0x20, 0x68);  // OCW3: set special mask mode
    EXPECT_TRUE(pic.pending());
    EXPECT_EQ(pic.acknowledge(), 0x0D);
    pic.out8(0x20, 0x48);  // reset it
    pic.out8(0x21, 0x00);
    eoi(0x65);
    pic.raise(6);
    EXPECT_FALSE(pic.pending()) << "2 still in service";
}

TEST_F(PicTest, ThePollCommandNamesAndTakesTheHighestRequest) {
    pic.raise(6);
    pic.raise(4);
    pic.out8(0x20, 0x0C);
    EXPECT_EQ(pic.in8(0x20), 0x84);
    EXPECT_EQ(isr(), 0x10);
    pic.out8(0x20, 0x0C);
    EXPECT_EQ(pic.in8(0x20), 0x00) << "6 is below 4 in service";
    eoi();
    pic.out8(0x20, 0x0C);
    EXPECT_EQ(pic.in8(0x20), 0x86);
}

TEST_F(PicTest, AutomaticEoiLeavesNothingInService) {
    init(0x20, {0x11, 0x08, 0x04, 0x03});
    pic.out8(0x21, 0x00);
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    EXPECT_EQ(isr(), 0x00);
    pic.raise(4);
    EXPECT_TRUE(pic.pending());
}

TEST_F(PicTest, EdgeAndLevelInputs) {
    pic.set_line(4, true);
    EXPECT_EQ(irr(), 0x10);
    pic.set_line(4, false);
    EXPECT_EQ(irr(), 0x00) << "withdrawn before it was taken";
    pic.set_line(4, true);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    eoi();
    EXPECT_FALSE(pic.pending()) << "edge-triggered: a held line requests once";
    pic.set_line(4, false);
    init(0x20, {0x19, 0x08, 0x04, 0x01});  // level-triggered
    pic.out8(0x21, 0x00);
    pic.set_line(4, true);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    eoi();
    EXPECT_TRUE(pic.pending()) << "level-triggered: still high, so again";
    pic.set_line(4, false);
    EXPECT_FALSE(pic.pending());
}

TEST_F(PicTest, TheCascadeCarriesTheSlavesRequestOnIr2) {
    pic.raise(10);
    EXPECT_EQ(irr(0xA0), 0x04);
    EXPECT_EQ(irr(0x20), 0x04) << "the master sees the slave's request on IR2";
    pic.out8(0x21, 0x04);
    EXPECT_FALSE(pic.pending()) << "IR2 masked: nothing from the slave";
    pic.out8(0x21, 0x00);
    EXPECT_EQ(pic.acknowledge(), 0x72);
    EXPECT_EQ(isr(0x20), 0x04);
    EXPECT_EQ(isr(0xA0), 0x04);
    pic.raise(3);
    EXPECT_FALSE(pic.pending()) << "IR2 in service holds 3 off";
    eoi(0x20, 0xA0);
    eoi(0x20, 0x20);
    EXPECT_EQ(pic.acknowledge(), 0x0B);
}

TEST_F(PicTest, DeadLinesAndStuckMaskBits) {
    pic.set_dead_lines(1u << 4 | 1u << 2);
    pic.raise(4);
    pic.set_line(4, true);
    EXPECT_EQ(irr(), 0x00);
    pic.raise(9);
    EXPECT_EQ(irr(0xA0), 0x02);
    EXPECT_FALSE(pic.pending()) << "the slave's request does not reach the master";
    pic.set_dead_lines(0);
    EXPECT_TRUE(pic.pending());
    EXPECT_EQ(pic.acknowledge(), 0x71);
    eoi(0x20, 0xA0);
    eoi();

    pic.set_stuck_mask(1u << 3, 1u << 12);
    pic.out8(0x21, 0x00);
    pic.out8(0xA1, 0xFF);
    EXPECT_EQ(pic.in8(0x21), 0x08);
    EXPECT_EQ(pic.in8(0xA1), 0xEF);
    pic.raise(3);
    EXPECT_FALSE(pic.pending()) << "a mask bit stuck at 1 holds its level off";
    pic.raise(12);
    EXPECT_EQ(pic.acknowledge(), 0x74) << "one stuck at 0 lets it through";
    pic.reset();
    EXPECT_EQ(pic.in8(0x21), 0xB8 | 0x08) << "the fault outlives a reset";
}

}  // namespace kmqt::pc
