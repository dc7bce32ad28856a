// The clock chip through its ports: time from the machine clock, the update flag, setting the
// clock, data modes, NVRAM saving, lost power and the clock faults.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <memory>

#include "platform/pc/clock_fields.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::pc {

namespace {
constexpr uint64_t kSec = 1'000'000'000;
constexpr uint64_t kUs = 1'000;
}  // namespace

class Rtc : public ::testing::Test {
protected:
    // Thursday 1988-09-01 10:20:30.
    static constexpr int64_t kStart = 589075200 + 10 * 3600 + 20 * 60 + 30;
    MemoryNvram store;
    std::unique_ptr<Machine> m;
    CmosRtc* rtc = nullptr;

    void SetUp() override {
        Profile p;
        p.clock_start = kStart;
        store.bytes = cmos_defaults(p);
        power_on();
    }
    void power_on(TimeMode mode = TimeMode::Virtual) {
        m.reset();
        Profile p;
        p.clock_start = kStart;
        m = std::make_unique<Machine>(p, store, mode);
        m->out8(0x21, 0xFF);  // no BIOS here to take interrupts
        m->out8(0xA1, 0xFF);
        rtc = &m->rtc;
    }
    uint8_t reg(uint8_t r) {
        m->port_out(0x70, r);
        return m->port_in(0x71);
    }
    void set(uint8_t r, uint8_t v) {
        m->port_out(0x70, r);
        m->port_out(0x71, v);
    }
    std::array<uint8_t, 3> hms() { return {reg(4), reg(2), reg(0)}; }
    // Sleeps until the fraction of the current second is `phase` (the clock starts on a second).
    void sleep_to_phase(uint64_t phase) {
        uint64_t now = m->now(), into = now % kSec;
        m->sleep(into < phase ? phase - into : kSec - into + phase);
    }
};

using Hms = std::array<uint8_t, 3>;

TEST_F(Rtc, PowerOnShowsTheStartTimeInBcd) {
    EXPECT_EQ(hms(), (Hms{0x10, 0x20, 0x30}));
    EXPECT_EQ(reg(6), 0x05);  // Thursday
    EXPECT_EQ(reg(7), 0x01);
    EXPECT_EQ(reg(8), 0x09);
    EXPECT_EQ(reg(9), 0x88);
    EXPECT_EQ(reg(0x0A) & 0x7F, 0x26);
    EXPECT_EQ(reg(0x0B), 0x02);
    EXPECT_EQ(reg(0x0D), 0x80);
    EXPECT_FALSE(rtc->power_was_lost());
    EXPECT_TRUE(rtc->running());
}

TEST_F(Rtc, TimeFollowsTheMachineClock) {
    m->sleep(3661 * kSec);
    EXPECT_EQ(hms(), (Hms{0x11, 0x21, 0x31}));
}

TEST_F(Rtc, UpdateInProgressShowsOnlyJustBeforeEachUpdate) {
    sleep_to_phase(kSec - 400 * kUs);
    EXPECT_FALSE(reg(0x0A) & 0x80);
    m->sleep(200 * kUs);
    EXPECT_TRUE(reg(0x0A) & 0x80);
    EXPECT_EQ(reg(0), 0x30);
    m->sleep(250 * kUs);
    EXPECT_FALSE(reg(0x0A) & 0x80);
    EXPECT_EQ(reg(0), 0x31);
}

TEST_F(Rtc, SettingTheTimeMovesTheStoredOffsetAndSurvivesPowerOff) {
    set(0x0B, 0x82);
    set(4, 0x12);
    set(2, 0x34);
    set(0, 0x56);
    set(0x0B, 0x02);
    EXPECT_EQ(hms(), (Hms{0x12, 0x34, 0x56}));
    EXPECT_EQ(store.offset, (12 * 3600 + 34 * 60 + 56) - (10 * 3600 + 20 * 60 + 30));
    m->sleep(2 * kSec);
    EXPECT_EQ(reg(0), 0x58);

    power_on();
    EXPECT_EQ(hms(), (Hms{0x12, 0x34, 0x56}));
}

TEST_F(Rtc, SetBitHoldsTheClockUntilCleared) {
    set(0x0B, 0x82);
    m->sleep(5 * kSec);
    EXPECT_EQ(reg(0), 0x30);
    EXPECT_FALSE(rtc->running());
    set(0x0B, 0x02);
    m->sleep(kSec);
    EXPECT_EQ(reg(0), 0x31);
}

TEST_F(Rtc, DateRollsOverAtMidnightInTwelveHourMode) {
    set(0x0B, 0x80);  // SET, 12-hour, BCD
    set(4, 0x91);     // 11 PM
    set(2, 0x59);
    set(0, 0x59);
    set(0x0B, 0x00);
    EXPECT_TRUE(rtc->running());
    m->sleep(2 * kSec);
    EXPECT_EQ(reg(4), 0x12);  // 12 AM
    EXPECT_EQ(reg(7), 0x02);
    EXPECT_EQ(reg(6), 0x06);  // Friday
}

TEST_F(Rtc, AnInvalidTimeStandsStill) {
    set(4, 0x25);
    EXPECT_FALSE(rtc->time_valid());
    EXPECT_FALSE(rtc->running());
    sleep_to_phase(kSec - 100 * kUs);
    EXPECT_FALSE(reg(0x0A) & 0x80);
    m->sleep(2 * kSec);
    EXPECT_EQ(hms(), (Hms{0x25, 0x20, 0x30}));

    set(4, 0x09);
    EXPECT_TRUE(rtc->running());
    m->sleep(kSec);
    EXPECT_EQ(hms(), (Hms{0x09, 0x20, 0x31}));
}

TEST_F(Rtc, ChangingTheDataModeKeepsTheBytes) {
    set(0x0B, 0x06);  // binary: year 88h reads as 136, which the chip cannot hold
    EXPECT_FALSE(rtc->time_valid());
    EXPECT_EQ(reg(0), 0x30);
    set(0x0B, 0x02);
    EXPECT_TRUE(rtc->running());
    EXPECT_EQ(hms(), (Hms{0x10, 0x20, 0x30}));
}

TEST_F(Rtc, NvramIsSavedShortlyAfterAChangeAndAtPowerOff) {
    set(0x20, 0x5A);
    EXPECT_EQ((*store.bytes)[0x20], 0x00);
    m->sleep(CmosRtc::kSaveDelayNs);
    EXPECT_EQ((*store.bytes)[0x20], 0x5A);

    set(0x21, 0xA5);
    m.reset();
    EXPECT_EQ((*store.bytes)[0x21], 0xA5);
    EXPECT_EQ((*store.bytes)[0x0D], 0x80);
}

// A store that asks the chip to save later (as one on a disk does, a few saves a second at
// most): a program writing the chip in a loop makes no save while it says so, and no change is
// lost: the next save, or the one at power-off, holds the last value written.
TEST_F(Rtc, SavesWaitWhileTheStoreAsksAndTheLastIsKept) {
    struct PacedStore : MemoryNvram {
        int later = 0;  // asks answered "later"
        int saves = 0;
        bool save_later() override { return later-- > 0; }
        void save(const CmosBytes& b) override {
            ++saves;
            MemoryNvram::save(b);
        }
    } paced;
    paced.bytes = store.bytes;
    m.reset();
    Profile p;
    p.clock_start = kStart;
    m = std::make_unique<Machine>(p, paced, TimeMode::Virtual);
    m->out8(0x21, 0xFF);
    paced.later = 1000;
    for (int i = 0; i < 200; ++i) {
        set(0x20, static_cast<uint8_t>(i));
        m->sleep(10'000'000);  // 2 s of writes, one every 10 ms
    }
    EXPECT_EQ(paced.saves, 0);
    paced.later = 2;  // two more asks answered "later", then the save
    m->sleep(5 * CmosRtc::kSaveDelayNs);
    EXPECT_EQ(paced.saves, 1);
    EXPECT_EQ((*paced.bytes)[0x20], 199);
    paced.later = 1000;
    set(0x20, 0x77);
    m->sleep(CmosRtc::kSaveDelayNs * 3);
    EXPECT_EQ(paced.saves, 1);
    m.reset();  // power-off: saved, however soon
    EXPECT_EQ(paced.saves, 2);
    EXPECT_EQ((*paced.bytes)[0x20], 0x77);
}

TEST_F(Rtc, WithoutSavedMemoryEverythingIsLostAndTheClockIsNotSet) {
    store.bytes.reset();
    power_on();
    EXPECT_TRUE(rtc->power_was_lost());
    EXPECT_FALSE(rtc->time_valid());
    EXPECT_EQ(reg(0x14), 0x00);
    EXPECT_EQ(reg(0x0A) & 0x7F, 0x26);
    EXPECT_EQ(reg(0x0D), 0x80);

    // The cleared memory is what the next power-on finds: kept, but the clock still unset.
    power_on();
    EXPECT_FALSE(rtc->power_was_lost());
    EXPECT_FALSE(rtc->time_valid());
}

TEST_F(Rtc, DeadBatteryShowsInRegisterDAndLosesTheMemoryAtTheNextPowerOn) {
    rtc->set_battery_dead(true);
    EXPECT_EQ(reg(0x0D), 0x00);
    EXPECT_EQ(reg(0x14), cmos_defaults(Profile{})[0x14]);  // still powered: still there
    power_on();
    EXPECT_TRUE(rtc->power_was_lost());
    EXPECT_EQ(reg(0x0D), 0x80);
}

TEST_F(Rtc, StoppedClockNeverShowsAnUpdate) {
    rtc->set_stopped(true);
    EXPECT_FALSE(rtc->running());
    for (int i = 0; i < 3; ++i) {
        sleep_to_phase(kSec - 100 * kUs);
        EXPECT_FALSE(reg(0x0A) & 0x80);
    }
    EXPECT_EQ(reg(0), 0x30);
    rtc->set_stopped(false);
    m->sleep(kSec);
    EXPECT_EQ(reg(0), 0x31);
}

TEST_F(Rtc, RegisterCReportsUpdatesAndPeriodsOnceEach) {
    reg(0x0C);
    m->sleep(kSec);
    EXPECT_EQ(reg(0x0C) & 0x10, 0x10);
    EXPECT_EQ(reg(0x0C) & 0x10, 0x00);
    set(0x0B, 0x42);  // periodic interrupt enabled: the flag also sets IRQF
    reg(0x0C);
    m->sleep(2'000 * kUs);  // 1024 Hz
    EXPECT_EQ(reg(0x0C) & 0xC0, 0xC0);
}

// IRQ 8 follows IRQF: the periodic flag (PIE) or the update-ended flag (UIE) raises it, reading
// register C takes it down, and it comes again at the next flag.
TEST_F(Rtc, Irq8FollowsTheEnabledFlags) {
    auto requested = [this] {
        m->port_out(0xA0, 0x0A);
        return bool(m->port_in(0xA0) & 0x01);
    };
    struct Case {
        uint8_t a, b;
        uint64_t first_ns, period_ns;  // when IRQ 8 comes after register C is read, and again
    } cases[] = {
        {0x26, 0x42, 976'563, 976'563},          // 1024 Hz
        {0x2F, 0x42, 500'000'000, 500'000'000},  // 2 Hz
        {0x26, 0x12, kSec, kSec},                // the end of each update
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.b));
        set(0x0A, c.a);
        set(0x0B, 0x02);
        sleep_to_phase(0);
        set(0x0B, c.b);
        reg(0x0C);
        EXPECT_FALSE(requested());
        m->sleep(c.first_ns + 10 * kUs);
        EXPECT_TRUE(requested());
        EXPECT_EQ(reg(0x0C) & 0x80, 0x80);
        EXPECT_FALSE(requested()) << "register C was read";
        m->sleep(c.period_ns / 2);
        EXPECT_FALSE(requested());
        m->sleep(c.period_ns / 2 + 10 * kUs);
        EXPECT_TRUE(requested());
    }
    set(0x0B, 0x02);  // enables off: IRQF goes, and the line with it
    reg(0x0C);
    m->sleep(kSec);
    EXPECT_FALSE(requested());
    set(0x0A, 0x06);  // the time base off: no periodic flag
    set(0x0B, 0x42);
    m->sleep(kSec);
    EXPECT_FALSE(requested());
}

TEST_F(Rtc, IndexPortSelectsOneOf64Registers) {
    set(0x0E, 0x12);
    m->port_out(0x70, 0x4E);  // bit 6 is not decoded
    EXPECT_EQ(m->port_in(0x71), 0x12);
    EXPECT_EQ(m->port_in(0x70), 0xFF);
    EXPECT_EQ(rtc->read(0x0E), 0x12);
}

TEST_F(Rtc, AbsurdStoredOffsetIsKeptInRange) {
    for (int64_t offset : {INT64_MAX, INT64_MIN}) {
        store.offset = offset;
        power_on();
        EXPECT_TRUE(rtc->running());
        uint8_t year = reg(9);
        EXPECT_TRUE(is_bcd(year));
    }
}

// Host code that polls the update flag between short stalls (the setup editor's check that the
// clock runs) must see the flag's 244 us window: stalls count as time at once, not only once
// they add up to a sleep.
TEST_F(Rtc, HostModeStallsCountAtOnceSoPollingSeesTheUpdateFlag) {
    power_on(TimeMode::Host);
    const uint64_t t0 = m->now();
    m->stall(400'000);  // under the 1 ms that is slept at a time
    EXPECT_GE(m->now() - t0, 400'000u);
    bool seen = false;
    for (unsigned n = 0; n < 3 * 65536 && !seen; ++n) seen = reg(0x0A) & 0x80;
    EXPECT_TRUE(seen) << "no update cycle seen in over a second of polling";
}

TEST_F(Rtc, TheCenturyByteGoesWithTheClock) {
    // A machine folder made in 1988 (century byte 19h) whose clock now shows 2026, as an
    // interactive run on today's host clock does: the date does not read 100 years off.
    Profile p;
    p.clock_start = 1798329600;  // 2026-12-27 00:00:00
    m.reset();
    m = std::make_unique<Machine>(p, store, TimeMode::Virtual);
    m->out8(0x21, 0xFF);
    EXPECT_EQ(reg(0x32), 0x20);
    EXPECT_EQ(reg(0x09), 0x26);
    // Writing the century moves the clock into it; the year stays.
    set(0x32, 0x19);
    EXPECT_EQ(reg(0x32), 0x19);
    EXPECT_EQ(reg(0x09), 0x26);
    EXPECT_EQ(reg(0x08), 0x12);
    // Anything else is a plain byte of memory and leaves the clock alone.
    set(0x32, 0x55);
    EXPECT_EQ(reg(0x09), 0x26);
    EXPECT_EQ(reg(0x32), 0x19);
}

TEST_F(Rtc, HostModeFollowsHostLocalTime) {
    power_on(TimeMode::Host);
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    int64_t host = timegm(&local) + store.offset;
    ClockFields f;
    f.year = 1900 + from_bcd(reg(9)) + (from_bcd(reg(9)) < 80 ? 100 : 0);
    f.month = from_bcd(reg(8));
    f.day = from_bcd(reg(7));
    f.hour = from_bcd(reg(4));
    f.minute = from_bcd(reg(2));
    f.second = from_bcd(reg(0));
    auto shown = clock_seconds(f);
    ASSERT_TRUE(shown);
    EXPECT_NEAR(static_cast<double>(*shown), static_cast<double>(host), 5.0);
}

}  // namespace kmqt::pc
