// Host writes to guest memory made through Memory reach the CPU: code the CPU decoded and
// trusts across runs is checked again once the host writes over it, by any of Memory's calls;
// and a block write lands as its bytes written one by one would.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/pc/machine.h"

namespace kmqt::pc {
namespace {

constexpr uint32_t kCode = 0x10000;  // 1000:0000

class MemoryCode : public ::testing::Test {
protected:
    Machine m;

    void SetUp() override {
        m.out8(0x21, 0xFF);  // no BIOS here to take interrupts
        m.cpu.r.cs = 0x1000;
        m.cpu.r.ip = 0;
        m.cpu.r.ss = 0x2000;
        m.cpu.r.sp = 0x1000;
        m.cpu.set_flags(0x0002);
        const uint8_t loop[] = {0x40, 0x40, 0xEB, 0xFC};  // INC AX; INC AX; JMP 0
        m.mem.load(kCode, loop, sizeof loop);
    }
    // Runs the loop long enough for its block to be decoded, linked and trusted.
    void warm() {
        for (int i = 0; i < 3; ++i) m.cpu.run(2000);
    }
};

TEST_F(MemoryCode, EveryWayOfWritingIsSeen) {
    struct Case {
        const char* name;
        std::function<void(Memory&)> patch;  // makes the first INC AX an INC BX
    } cases[] = {
        {"write8", [](Memory& mem) { mem.write8(kCode, 0x43); }},
        {"write16", [](Memory& mem) { mem.write16(kCode, 0x4043); }},
        {"load",
         [](Memory& mem) {
             const uint8_t b = 0x43;
             mem.load(kCode, &b, 1);
         }},
        {"fill", [](Memory& mem) { mem.fill(kCode, 0x43, 1); }},
        {"write_block",
         [](Memory& mem) {
             const uint8_t b[2] = {0x43, 0x40};
             mem.write_block(kCode, b, 2);
         }},
        {"poke8",
         [](Memory& mem) {
             mem.poke8({0x1000, 0}, 0x43);
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        m.cpu.r.ax = m.cpu.r.bx = 0;
        warm();
        ASSERT_GT(m.cpu.r.ax, 0) << c.name;
        ASSERT_EQ(m.cpu.r.bx, 0) << c.name;
        c.patch(m.mem);
        const uint16_t ax = m.cpu.r.ax;
        m.cpu.r.ip = 0;
        m.cpu.run(2000);
        EXPECT_GT(m.cpu.r.bx, 0) << c.name;
        EXPECT_LT(m.cpu.r.ax - ax, m.cpu.r.bx + 2) << c.name;  // one INC AX a pass, not two
    }
}

// A stuck bit changes the cell it sits in, and so the code there.
TEST_F(MemoryCode, StuckBitsInCodeAreSeen) {
    warm();
    m.mem.add_stuck_bits({kCode, 0x03, 0x00});  // 40h INC AX reads 43h INC BX
    m.cpu.r.ip = 0;
    m.cpu.r.bx = 0;
    m.cpu.run(2000);
    EXPECT_GT(m.cpu.r.bx, 0);
}

}  // namespace
// write_block() writes as write8() of each byte would: in one copy over plain RAM, byte by byte
// where a page is ROM, absent or has stuck bits, across the pages between.
TEST(MemoryBlock, WritesAsBytesThroughTheMap) {
    Machine blocks, bytes;
    for (Machine* m : {&blocks, &bytes}) {
        m->mem.map_rom(0x20000, 0x21000);
        m->mem.add_stuck_bits({0x22010, 0x01, 0x80});
    }
    std::vector<uint8_t> data(0x3800);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t at : {0x1F900u, 0x21F00u, 0x30010u}) {
        blocks.mem.write_block(at, data.data(), data.size());
        for (size_t i = 0; i < data.size(); ++i) bytes.mem.write8(at + static_cast<uint32_t>(i), data[i]);
    }
    for (uint32_t a = 0x1F000; a < 0x34000; ++a) ASSERT_EQ(blocks.mem.read8(a), bytes.mem.read8(a)) << std::hex << a;
}

}  // namespace kmqt::pc
