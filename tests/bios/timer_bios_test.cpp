// The timer tick (INT 08h) and the time-of-day services (INT 1Ah) over the tick count and the
// real-time clock.
#include "bios_fixture.h"
#include "platform/config/faults.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

namespace {
// Lets machine time pass and checks two clocks: the tick count in the data area, advanced by INT
// 08h, and the real-time clock, which INT 1Ah reads and sets in BCD. kTickNs is one tick, about
// 54.9 ms rounded down to whole nanoseconds, and serves as the unit for the waits.
constexpr uint64_t kTickNs = 65536ull * 1'000'000'000 / 1193182;
}

using Timer = BiosTest;

TEST_F(Timer, EachTickCountsAndCallsInt1Ch) {
    int* user = hook(0x1C);
    uint32_t before = m->mem.read32(pc::bda::at(pc::bda::kTicks).lin());
    m->sleep(10 * kTickNs);
    uint32_t after = m->mem.read32(pc::bda::at(pc::bda::kTicks).lin());
    // The sleep can begin anywhere within a tick, so one more or one fewer is accepted. The hook's
    // call count must match exactly.
    EXPECT_GE(after - before, 9u);
    EXPECT_LE(after - before, 11u);
    EXPECT_EQ(static_cast<uint32_t>(*user), after - before);
}

TEST_F(Timer, MidnightWrapsTheCountAndIsReportedOnce) {
    cpu::Registers r = ah(0x01);
    r.cx = 0x0018;
    r.dx = 0x00AF;  // the last tick of the day
    call(0x1A, r);
    // The count is set to 1800AFh and a day has 1800B0h ticks, so one tick wraps it. The extra
    // nanosecond makes up for kTickNs being rounded down.
    m->sleep(kTickNs + 1);
    auto got = call(0x1A, ah(0x00));
    EXPECT_EQ(got.r.al(), 1);
    EXPECT_LE((uint32_t{got.r.cx} << 16 | got.r.dx), 1u);
    // Reading the count clears the midnight flag, so a second read reports 0.
    EXPECT_EQ(call(0x1A, ah(0x00)).r.al(), 0);
}

TEST_F(Timer, SoftwareInt08hWithoutTheTimerIsADoubleFault) { EXPECT_THROW(call(0x08), pc::GuestFault); }

TEST_F(Timer, ReadsClockTimeAndDateInBcd) {
    auto t = call(0x1A, ah(0x02));
    EXPECT_FALSE(t.flags & cpu::kCF);
    EXPECT_EQ(t.r.cx, 0x1020);
    EXPECT_EQ(t.r.dh(), 0x30);
    EXPECT_EQ(t.r.dl(), 0x00);
    auto d = call(0x1A, ah(0x04));
    EXPECT_FALSE(d.flags & cpu::kCF);
    EXPECT_EQ(d.r.cx, 0x1988);
    EXPECT_EQ(d.r.dx, 0x0901);
}

TEST_F(Timer, SettingTimeAndDateMovesTheClockOffset) {
    cpu::Registers r = ah(0x05);
    r.cx = 0x1992;
    r.dx = 0x0229;  // 1992-02-29
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);
    r = ah(0x03);
    r.cx = 0x2359;
    r.dh() = 0x58;
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);
    // 23:59:58 plus three seconds is 00:00:01 the next day, and 1992 is a leap year, so 29
    // February gives way to 1 March.
    m->sleep(3'000'000'000ull);
    EXPECT_EQ(call(0x1A, ah(0x04)).r.dx, 0x0301);  // past midnight: 1 March
    EXPECT_EQ(call(0x1A, ah(0x02)).r.cx, 0x0000);
    EXPECT_EQ(cmos(0x32), 0x19);
    EXPECT_NE(nvram.offset, 0);

    boot();  // the clock keeps the new time across power-off
    EXPECT_EQ(call(0x1A, ah(0x04)).r.cx, 0x1992);
}

TEST_F(Timer, CenturyIsTakenBeforeTheYear) {
    cpu::Registers r = ah(0x05);
    r.cx = 0x2096;
    r.dx = 0x0229;  // a leap day, as 2096 has and 1900 has not
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);
    EXPECT_EQ(call(0x1A, ah(0x04)).r.cx, 0x2096);
    // The clock now stands in century 20, and 2000 did have a 29 February. A refusal therefore
    // shows that the year was judged with the new century, not the old one.
    r.cx = 0x1900;
    EXPECT_TRUE(call(0x1A, r).flags & cpu::kCF);  // 1900-02-29 does not exist: the clock stands
}

TEST_F(Timer, SettingTheTimeRewritesTheControlRegistersOnAnyModel) {
    // A model FAh machine too: the BIOS, not the program, writes 0Ah and 0Bh.
    profile.model = 0xFA;
    boot();
    m->rtc.write(pc::CmosRtc::kRegA, 0x70);  // divider held in reset: the clock stands
    m->rtc.write(pc::CmosRtc::kRegB, 0x7D);  // interrupt enables, square wave, binary, 12 hours, DST
    cpu::Registers r = ah(0x03);
    r.cx = 0x1020;
    r.dh() = 0x30;
    r.dl() = 0x00;
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);
    EXPECT_EQ(m->rtc.read(pc::CmosRtc::kRegA), 0x26);
    EXPECT_EQ(m->rtc.read(pc::CmosRtc::kRegB), 0x62);  // PIE and AIE kept; 24 hours, BCD, no DST
    EXPECT_EQ(call(0x1A, ah(0x02)).r.cx, 0x1020);
    r = ah(0x05);
    r.cx = 0x2001;
    r.dx = 0x0102;
    m->rtc.write(pc::CmosRtc::kRegB, 0x03);  // daylight saving on: the date keeps it
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);
    EXPECT_EQ(m->rtc.read(pc::CmosRtc::kRegB), 0x03);
    EXPECT_EQ(m->rtc.read(pc::cmos::kCentury), 0x20);
}

TEST_F(Timer, StoppedOrUnsetClockReportsCarry) {
    config::apply_fault(*m, "clock-stopped", "on");
    EXPECT_TRUE(call(0x1A, ah(0x02)).flags & cpu::kCF);
    EXPECT_TRUE(call(0x1A, ah(0x04)).flags & cpu::kCF);
    config::apply_fault(*m, "clock-stopped", "off");
    EXPECT_FALSE(call(0x1A, ah(0x02)).flags & cpu::kCF);

    nvram.bytes.reset();
    boot();
    EXPECT_TRUE(call(0x1A, ah(0x02)).flags & cpu::kCF);
    cpu::Registers r = ah(0x05);
    r.cx = 0x1988;
    r.dx = 0x0901;
    call(0x1A, r);
    r = ah(0x03);
    // DX stays zero, so this sets 12:00:00. The date was set first.
    r.cx = 0x1200;
    EXPECT_FALSE(call(0x1A, r).flags & cpu::kCF);  // setting it makes it run
    EXPECT_FALSE(call(0x1A, ah(0x02)).flags & cpu::kCF);
}

TEST_F(Timer, AlarmIsNotSupported) {
    EXPECT_TRUE(call(0x1A, ah(0x06)).flags & cpu::kCF);
    EXPECT_TRUE(call(0x1A, ah(0x07)).flags & cpu::kCF);
}

}  // namespace kmqt::bios
