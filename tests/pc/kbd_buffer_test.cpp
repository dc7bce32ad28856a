// The BIOS keyboard ring in guest memory, including pointers a program has spoiled, and the
// debug port.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/bda.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/kbd_buffer.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {

class KbdBuffer : public ::testing::Test {
protected:
    Machine m;
    void SetUp() override { kbd_buffer::reset(m.mem); }
};

// The standard ring runs from 1Eh to 3Eh, 16 words, and one stays free so that a full ring differs
// from an empty one. Each round moves both pointers on by 15 words: the second starts at 3Ch and
// wraps after its first key.
TEST_F(KbdBuffer, HoldsFifteenKeysInOrderAndWraps) {
    for (int round = 0; round < 3; ++round) {
        for (uint16_t i = 0; i < 15; ++i) EXPECT_TRUE(kbd_buffer::put(m.mem, static_cast<uint16_t>(0x100 + i)));
        EXPECT_FALSE(kbd_buffer::put(m.mem, 0xFFFF));
        // The refused sixteenth key must not have overwritten the oldest one.
        EXPECT_EQ(kbd_buffer::peek(m.mem), 0x100);
        for (uint16_t i = 0; i < 15; ++i) EXPECT_EQ(kbd_buffer::get(m.mem), 0x100 + i);
        EXPECT_TRUE(kbd_buffer::empty(m.mem));
        EXPECT_FALSE(kbd_buffer::get(m.mem));
    }
    kbd_buffer::put(m.mem, 0x1234);
    kbd_buffer::flush(m.mem);
    EXPECT_TRUE(kbd_buffer::empty(m.mem));
}

TEST_F(KbdBuffer, SpoiledPointersStayInsideTheDataArea) {
    struct Case {
        uint16_t start, end, head, tail;
    } cases[] = {
        {0x003E, 0x001E, 0x001E, 0x001E},  // start past end: the standard ring is used
        {0x0000, 0x0000, 0xFFFF, 0xFFFF},
        {0x001E, 0x003E, 0x0100, 0x0100},  // head and tail outside the ring
        {0x001E, 0x003E, 0x001F, 0x001F},  // odd
    };
    // The pointers are poked straight into guest memory, as a stray program would do. In every row
    // head equals tail, so the ring must read as empty and then work at its usual capacity.
    for (const Case& c : cases) {
        m.mem.poke16(bda::at(bda::kKbdStart), c.start);
        m.mem.poke16(bda::at(bda::kKbdEnd), c.end);
        m.mem.poke16(bda::at(bda::kKbdHead), c.head);
        m.mem.poke16(bda::at(bda::kKbdTail), c.tail);
        // Zeroed as a tripwire: a key stored through the head or tail of 0100h would leave 4142h
        // here, which the last loop would find.
        m.mem.fill(linear(bda::kSeg, 0x100), 0, 0x100);
        EXPECT_TRUE(kbd_buffer::empty(m.mem));
        // The bound of 40 ends the loops even if the pointers never meet.
        int stored = 0;
        while (stored < 40 && kbd_buffer::put(m.mem, 0x4142)) ++stored;
        EXPECT_EQ(stored, 15);
        int taken = 0;
        while (taken < 40 && kbd_buffer::get(m.mem)) ++taken;
        EXPECT_EQ(taken, 15);
        for (uint16_t off = 0x100; off < 0x200; ++off) EXPECT_EQ(m.mem.peek8(bda::at(off)), 0) << off;
    }
}

TEST(DebugPortTest, BytesGoToTheSinkAndTheGuestCanFindThePort) {
    Machine m;
    DebugPort& port = m.debug_port;
    std::string out;
    port.set_sink([&out](uint8_t c) { out.push_back(static_cast<char>(c)); });
    for (char c : std::string("ok\n")) m.out8(DebugPort::kPort, static_cast<uint8_t>(c));
    EXPECT_EQ(out, "ok\n");
    // Reading gives a fixed byte that a guest program can test for.
    EXPECT_EQ(m.in8(DebugPort::kPort), 0xE9);
}

}  // namespace kmqt::pc
