// The time and date page on the virtual PC: the clock test, the clock set through the BIOS,
// the running clock on INT 1Ch (one host call per machine, the vector put back), midnight.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/config/faults.h"
#include "platform/pc/bda.h"
#include "setup/cmos_image.h"
#include "setup/setup_console.h"
#include "setup/setup_data.h"
#include "setup/setup_pages.h"
#include "setup/time_date_state.h"
#include "setup_machine.h"

namespace kmqt {

namespace {

constexpr uint64_t kSecondNs = 1'000'000'000;

// Tries indexes from 0 upwards. The out_of_range that host_call_name throws past the last
// registered call is the loop's only way out, so the count is returned from the handler.
int host_calls_named(pc::Machine& m, const std::string& name) {
    int n = 0;
    for (uint16_t i = 0;; ++i) {
        try {
            if (m.host_call_name(i) == name) ++n;
        } catch (const std::out_of_range&) {
            return n;
        }
    }
}

// Reads fixed positions 0, 3 and 6, so every field needs two digits: "12:30:03" gives 43200 + 1800
// + 3 = 45003.
int seconds_of(const std::string& hh_mm_ss) {
    return std::stoi(hh_mm_ss.substr(0, 2)) * 3600 + std::stoi(hh_mm_ss.substr(3, 2)) * 60 +
           std::stoi(hh_mm_ss.substr(6, 2));
}

}  // namespace

class TimeDatePage : public ::testing::Test {
protected:
    testing::SetupMachine sm;
    // Must stay declared after sm, because members are initialised in declaration order and this
    // reference is taken from sm.
    pc::Machine& m = sm.m();
    void SetUp() override { set_model(kModelAt); }
    void set_model(uint8_t model) { sd::put8(sd::machine_model.offset, model); }
    pc::FarPtr tick_vector() { return m.vector(0x1C); }
    // The clock as the BIOS reads it: seconds since midnight.
    int clock_seconds() {
        // INT 1Ah function 02h returns hours in CH, minutes in CL and seconds in DH, all in BCD.
        // The lambda turns 59h into 5 * 10 + 9 = 59.
        cpu::Registers r{};
        r.ah() = 0x02;
        auto out = m.int86(0x1A, r);
        auto v = [](uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); };
        return v(out.r.ch()) * 3600 + v(out.r.cl()) * 60 + v(out.r.dh());
    }
};

// Both flags go in and only kMemorySizeError may come out: the page has to clear kTimeInvalid
// itself once it finds the clock running, and leave the other bit alone.
TEST_F(TimeDatePage, ARunningClockIsNeverJudgedStopped) {
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        m.sleep(static_cast<uint64_t>(k) * 123'456'789);  // the test starts at another point of the second
        // One Enter each for the date, the time and the confirmation question.
        sm.type("\r\r\r");
        EXPECT_EQ(time_date_page(kTimeInvalid | kMemorySizeError), kMemorySizeError);
    }
}

TEST_F(TimeDatePage, AStoppedClockGivesTheDefaultDateAndTime) {
    config::apply_fault(m, "clock-stopped", "on");
    std::vector<std::string> rows;
    // Runs at each wait for a key, so rows gets one entry per question, in the order they are
    // asked.
    sm.typist.on_wait = [&](pc::Machine&) { rows.push_back(sm.row(0)); };
    sm.type("\r\r\r");
    const uint64_t start = m.now();
    EXPECT_EQ(time_date_page(0), kTimeInvalid);
    // The test's bound outlasts an update period by far before it gives up.
    EXPECT_GT(m.now() - start, 1'200'000'000ull);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "CURRENT DATE IS:  09-01-1988");
    EXPECT_EQ(rows[1], "CURRENT TIME IS:  00:00:00");
}

TEST_F(TimeDatePage, EnterAloneSetsTheTimeReadPlusTheSecondsOfTheQuestion) {
    std::string shown;
    sm.typist.on_wait = [&](pc::Machine&) {
        // "CURRENT TIME IS:" is 16 characters and two spaces follow, so the time starts at column
        // 18.
        if (sm.row(0).rfind("CURRENT TIME IS:", 0) == 0) shown = sm.row(0).substr(18);
    };
    sm.type("\r\r");
    // The pause falls on the third Enter, the confirmation, after the time has already been read
    // and shown.
    sm.type("\r", 5 * kSecondNs);
    time_date_page(0);
    ASSERT_EQ(shown.size(), 8u);
    const int set = clock_seconds();
    // Both readings are whole seconds, so a five-second pause can show up as 5 or 6. The machine
    // starts at 09:00:00, far enough from midnight for a plain subtraction.
    EXPECT_GE(set - seconds_of(shown), 5);
    EXPECT_LE(set - seconds_of(shown), 6);
}

TEST_F(TimeDatePage, TheShownTimeRunsWhileTheCursorStaysInTheField) {
    std::string at_answer;
    int row = 0, col = 0;
    sm.type("\r12:30:00\r");
    // Overwritten at every wait, so what remains is the screen and cursor of the last one, the
    // confirmation question.
    sm.typist.on_wait = [&](pc::Machine&) {
        at_answer = sm.row(9);
        row = sm.cursor_row();
        col = sm.cursor_col();
    };
    sm.type("\r", 3 * kSecondNs);
    time_date_page(0);
    // Three seconds are about 54.6 timer ticks. At 18 ticks to a counted second that is three full
    // steps, and the next would need 72.
    EXPECT_EQ(at_answer, "12:30:03");
    // The ticker writes to row 9 while the question waits here, so it has to leave the cursor
    // where it found it.
    EXPECT_EQ(row, 14);
    EXPECT_EQ(col, 2);
}

TEST_F(TimeDatePage, TheTickerIsOneHostCallPerMachineAndItsVectorIsPutBack) {
    const pc::FarPtr before = tick_vector();
    pc::FarPtr during{};
    // The last wait wins, which is the confirmation question, where the running clock must be
    // hooked in.
    sm.typist.on_wait = [&](pc::Machine&) { during = tick_vector(); };
    for (int i = 0; i < 3; ++i) {
        sm.type("\r\r\r");
        time_date_page(0);
        EXPECT_EQ(tick_vector(), before);
        EXPECT_EQ(during.seg, pc::Machine::kRomSeg);
        EXPECT_NE(during, before);
    }
    // Three runs of the page on one machine must share a single registration, or the list of host
    // calls would grow with each visit.
    EXPECT_EQ(host_calls_named(m, "setup time ticker"), 1);
}

TEST_F(TimeDatePage, AfterARejectedDateEnterAcceptsTheDateShown) {
    std::string confirmed;
    sm.typist.on_wait = [&](pc::Machine&) { confirmed = sm.row(5); };
    // The first Enter sends the two-digit year, which is refused. The other three accept the date
    // shown, the time and the confirmation.
    sm.type("12-25-88\r\r\r\r");
    time_date_page(0);
    EXPECT_EQ(confirmed, "05-14-1990");
}

TEST_F(TimeDatePage, ANewCenturyGoesToTheClockAndTheImage) {
    sm.type("6-15-2085\r\r\r");
    time_date_page(0);
    EXPECT_EQ(image_get(kRegCentury), 0x20);
    cpu::Registers r{};
    // Function 04h returns the date in BCD: century in CH, year in CL, month in DH, day in DL.
    r.ah() = 0x04;
    auto out = m.int86(0x1A, r);
    EXPECT_EQ(out.r.ch(), 0x20);
    EXPECT_EQ(out.r.cl(), 0x85);
    EXPECT_EQ(out.r.dh(), 0x06);
    EXPECT_EQ(out.r.dl(), 0x15);
}

TEST_F(TimeDatePage, OnTheAtTheClockRegistersAreProgrammedAgain) {
    // Replaces what power-on left in register A, so the check below sees the page's own write.
    sm.set_cmos(kRegA, 0x2A);
    sm.type("\r\r\r");
    time_date_page(0);
    // Bit 7 is the chip's update-in-progress flag, which comes and goes by itself, so it is masked
    // out.
    EXPECT_EQ(sm.cmos(kRegA) & 0x7F, kRegAValue);
    EXPECT_EQ(sm.cmos(kRegB), kRegBValue);
}

TEST_F(TimeDatePage, ModelFAhLeavesTheConfigurationMemoryAlone) {
    set_model(kModelTimeOnly);
    // Attached after power-on has set up the CMOS memory, so only the page's own accesses are
    // counted.
    testing::PortCounter& ports = sm.count_cmos_ports();
    std::string date;
    sm.typist.on_wait = [&](pc::Machine&) {
        // Keeps the first wait only, since later questions replace the text on row 0.
        if (date.empty()) date = sm.row(0);
    };
    sm.type("6-15-2085\r\r\r");
    EXPECT_EQ(time_date_page(kTimeInvalid), kTimeInvalid);  // passed through as given
    EXPECT_EQ(date, "CURRENT DATE IS:  09-01-1988");
    EXPECT_EQ(ports.accesses, 0);
    for (unsigned r = 0; r < 64; ++r) EXPECT_EQ(image_get(static_cast<uint8_t>(r)), 0) << r;
}

// Calls time_ticker directly instead of waiting for INT 1Ch, so each test picks the exact tick
// count the ticker sees.
class Ticker : public TimeDatePage {
protected:
    // The confirmation screen's state: a shown time and date, the ticks counted from `base`.
    void confirm_state(const char* time, BcdDate date, uint32_t base, uint32_t ticks) {
        // A blank screen lets an empty row 9 prove that the ticker drew nothing.
        clear_screen();
        for (int i = 0; i < 8; ++i) sd::put8(sd::time_text, static_cast<uint16_t>(i), static_cast<uint8_t>(time[i]));
        put_date(sd::work_date, date);
        fill_date_text(date);
        sd::put32(sd::tick_base.offset, base);
        set_ticks(ticks);
    }
    void set_ticks(uint32_t ticks) {
        // The BIOS tick count is 32 bits wide, low word first.
        m.mem.poke16(pc::bda::at(pc::bda::kTicks), static_cast<uint16_t>(ticks));
        m.mem.poke16(pc::bda::at(pc::bda::kTicks + 2), static_cast<uint16_t>(ticks >> 16));
    }
};

TEST_F(Ticker, CountsEighteenTicksAsOneSecond) {
    // 1017 - 1000 is 17 ticks, one short of a second. At 1018 the second is complete and the base
    // moves up by 18, ready for the next.
    confirm_state("12:30:00", {0x05, 0x14, 0x90, 0x19}, 1000, 1017);
    time_ticker();
    EXPECT_EQ(sm.row(9), "");
    set_ticks(1018);
    time_ticker();
    EXPECT_EQ(sm.row(9), "12:30:01");
    EXPECT_EQ(sd::get32(sd::tick_base.offset), 1018u);
}

TEST_F(Ticker, PastMidnightTheDateMovesOnToo) {
    confirm_state("23:59:59", {0x12, 0x31, 0x99, 0x19}, 1000, 1018);
    time_ticker();
    EXPECT_EQ(sm.row(9), "00:00:00");
    EXPECT_EQ(sm.row(5), "01-01-2000");
    // The stored BCD date must move together with the text on row 5, with 99 turning to 00 and
    // carrying into the century.
    const BcdDate d = get_date(sd::work_date);
    EXPECT_EQ(d.month, 0x01);
    EXPECT_EQ(d.day, 0x01);
    EXPECT_EQ(d.year, 0x00);
    EXPECT_EQ(d.century, 0x20);
}

TEST_F(Ticker, CountsAcrossTheMidnightOfTheTickCount) {
    // Ten ticks before and five after the count restarts: no second yet, and no backlog of
    // thousands of ticks either.
    confirm_state("12:30:00", {0x05, 0x14, 0x90, 0x19}, pc::bda::kTicksPerDay - 10, 5);
    // 10 + 5 = 15 ticks have passed, and repeated calls must not add them up.
    for (int i = 0; i < 3; ++i) time_ticker();
    EXPECT_EQ(sm.row(9), "");
    set_ticks(8);  // 18 ticks since the base
    time_ticker();
    // The first call used up the 18 ticks and moved the base to 8, so this one finds none left and
    // must not add another second.
    time_ticker();
    EXPECT_EQ(sm.row(9), "12:30:01");
    EXPECT_EQ(sd::get32(sd::tick_base.offset), 8u);
}

}  // namespace kmqt
