// DOS memory blocks, date and time, vectors, version, and the calls that would end the program.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kmqt::test {
namespace {

class Services : public ::testing::Test {
protected:
    pc::Machine::CallResult call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t es = 0) {
        cpu::Registers r{};
        r.ah() = ah;
        r.al() = al;
        r.bx = bx;
        r.es = es;
        return t.dos(r);
    }
    static bool failed(const pc::Machine::CallResult& out) { return out.flags & cpu::kCF; }
    DosMachine t;
};

TEST_F(Services, MemoryBlocksAllocateResizeAndFree) {
    auto a = call(0x48, 0, 0x100);
    auto b = call(0x48, 0, 0x100);
    ASSERT_FALSE(failed(a));
    ASSERT_FALSE(failed(b));
    EXPECT_EQ(b.r.ax, a.r.ax + 0x101);  // first fit, one control block between
    auto all = call(0x48, 0, 0xFFFF);
    EXPECT_TRUE(failed(all));
    EXPECT_EQ(all.r.ax, 0x08);
    uint16_t largest = all.r.bx;
    EXPECT_GT(largest, 0x1000);

    EXPECT_FALSE(failed(call(0x49, 0, 0, a.r.ax)));
    // The freed block is found again by a request that fits it.
    auto c = call(0x48, 0, 0x80);
    EXPECT_EQ(c.r.ax, a.r.ax);
    // Growing into the free rest behind it, then more than there is.
    EXPECT_FALSE(failed(call(0x4A, 0, 0x100, c.r.ax)));
    auto grow = call(0x4A, 0, 0x200, c.r.ax);
    EXPECT_TRUE(failed(grow));
    EXPECT_EQ(grow.r.bx, 0x100);
    EXPECT_FALSE(failed(call(0x4A, 0, 0x10, b.r.ax)));
    EXPECT_EQ(call(0x48, 0, 0xFFFF).r.bx, largest + 0xF0);

    auto bad = call(0x49, 0, 0, 0x1234);
    EXPECT_TRUE(failed(bad));
    EXPECT_EQ(bad.r.ax, 0x09);
}

TEST_F(Services, ABrokenChainIsReportedNotFollowed) {
    auto a = call(0x48, 0, 0x10);
    ASSERT_FALSE(failed(a));
    t.m->mem.poke8({static_cast<uint16_t>(a.r.ax - 1), 0}, 'X');
    auto out = call(0x48, 0, 0x10);
    EXPECT_TRUE(failed(out));
    EXPECT_EQ(out.r.ax, 0x07);
    // A control block whose size runs past the top of memory.
    t.m->mem.poke8({static_cast<uint16_t>(a.r.ax - 1), 0}, 'M');
    t.m->mem.poke16({static_cast<uint16_t>(a.r.ax - 1), 3}, 0xFFF0);
    EXPECT_EQ(call(0x48, 0, 0x10).r.ax, 0x07);
    EXPECT_EQ(call(0x49, 0, 0, a.r.ax).r.ax, 0x07);
}

TEST_F(Services, DateAndTimeComeFromTheBiosClock) {
    auto d = call(0x2A);
    EXPECT_EQ(d.r.cx, 1990);
    EXPECT_EQ(d.r.dh(), 5);
    EXPECT_EQ(d.r.dl(), 17);
    EXPECT_EQ(d.r.al(), 4);  // a Thursday
    auto tm = call(0x2C);
    EXPECT_EQ(tm.r.ch(), 12);
    EXPECT_EQ(tm.r.cl(), 34);
    EXPECT_EQ(tm.r.dh(), 56);

    cpu::Registers r{};
    r.ah() = 0x2B;
    r.cx = 2001;
    r.dh() = 2;
    r.dl() = 29;  // not a leap year
    EXPECT_EQ(t.dos(r).r.al(), 0xFF);
    r.dl() = 28;
    EXPECT_EQ(t.dos(r).r.al(), 0x00);
    EXPECT_EQ(t.rtc_date[0], 0x20);
    EXPECT_EQ(t.rtc_date[1], 0x01);
    r = {};
    r.ah() = 0x2D;
    r.ch() = 23;
    r.cl() = 59;
    r.dh() = 60;
    EXPECT_EQ(t.dos(r).r.al(), 0xFF);
    r.dh() = 0;
    EXPECT_EQ(t.dos(r).r.al(), 0x00);
    EXPECT_EQ(t.rtc_time[0], 0x23);

    // A clock that does not run: the time of the timer ticks, the date DOS last knew.
    t.rtc_running = false;
    t.ticks = 18 * 3600 * 2;  // about two hours
    tm = call(0x2C);
    EXPECT_EQ(tm.r.ch(), 1);
    EXPECT_EQ(call(0x2A).r.cx, 2001);
}

TEST_F(Services, VectorsVersionAndPsp) {
    cpu::Registers r{};
    r.ax = 0x2560;
    r.ds = 0x1234;
    r.dx = 0x5678;
    t.dos(r);
    EXPECT_EQ(t.m->mem.read16(0x60 * 4), 0x5678);
    EXPECT_EQ(t.m->mem.read16(0x60 * 4 + 2), 0x1234);
    auto v = call(0x35, 0x60);
    EXPECT_EQ(v.r.es, 0x1234);
    EXPECT_EQ(v.r.bx, 0x5678);
    auto ver = call(0x30);
    EXPECT_EQ(ver.r.al(), 3);
    EXPECT_EQ(ver.r.ah(), 30);
    EXPECT_NE(call(0x62).r.bx, 0);
    auto unknown = call(0x6C);
    EXPECT_TRUE(failed(unknown));
    EXPECT_EQ(unknown.r.ax, 0x01);
    EXPECT_EQ(call(0x59).r.ax, 0x01);
}

TEST_F(Services, EndingTheProgramThroughDosFaults) {
    for (uint8_t fn : {uint8_t{0x00}, uint8_t{0x31}, uint8_t{0x4C}}) EXPECT_THROW(call(fn), pc::GuestFault) << int{fn};
    for (uint8_t n : {uint8_t{0x20}, uint8_t{0x27}}) {
        try {
            t.m->int86(n, cpu::Registers{});
            ADD_FAILURE() << "INT " << int{n} << " returned";
        } catch (const pc::GuestFault& f) {
            EXPECT_STREQ(f.what(), "tried to end the program through DOS");
        }
    }
}

}  // namespace
}  // namespace kmqt::test
