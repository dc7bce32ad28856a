// The system board's port 61h and NMI logic with the 8254 behind it: bits 3-0 read back, the
// refresh toggle at timer 1's rate, timer 2's gate in each mode as the 8254's data sheet has it
// and its output in bit 5, the speaker, the parity and I/O channel checks with their enables, the
// NMI mask of port 70h, and the faults of the refresh, the gate and memory parity.
#include <gtest/gtest.h>

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

class Board : public ::testing::Test {
protected:
    Machine m;
    uint8_t b() { return m.in8(0x61); }
    void b(uint8_t v) { m.out8(0x61, v); }
    void wait_clocks(uint64_t n) { m.stall(n * 1'000'000'000ull / Pit::kInputHz + 1); }
    void timer2(uint8_t mode, uint16_t count) {
        m.out8(0x43, static_cast<uint8_t>(0xB0 | mode << 1));
        m.out8(0x42, static_cast<uint8_t>(count));
        m.out8(0x42, static_cast<uint8_t>(count >> 8));
    }
    uint16_t count2() {
        m.out8(0x43, 0x80);
        const uint8_t lo = m.in8(0x42);
        return static_cast<uint16_t>(lo | m.in8(0x42) << 8);
    }
    bool out2() { return b() & 0x20; }
};

}  // namespace

TEST_F(Board, PortBReadsBackItsLowBitsAndShowsTheLatches) {
    for (uint8_t v : {0x00, 0x0F, 0x05, 0x0A, 0xF3}) {
        b(v);
        EXPECT_EQ(b() & 0x0F, v & 0x0F) << int(v);
    }
    b(0x00);
    EXPECT_EQ(b() & 0xC0, 0x00);
}

TEST_F(Board, TheRefreshToggleFollowsTimer1) {
    // Bit 4's changes over 3000 clocks, looked at every 3.
    auto toggles = [this] {
        int n = 0;
        bool last = b() & 0x10;
        for (int i = 0; i < 1000; ++i) {
            wait_clocks(3);
            const bool now = b() & 0x10;
            n += now != last;
            last = now;
        }
        return n;
    };
    // The BIOS's count of 18: one refresh request, one toggle, every 15.1 us.
    m.out8(0x43, 0x54);
    m.out8(0x41, 18);
    EXPECT_NEAR(toggles(), 3000 / 18, 2);
    m.out8(0x41, 36);  // timer 1 sets the rate
    EXPECT_NEAR(toggles(), 3000 / 36, 2);
    m.sysboard.set_refresh_stopped(true);
    const uint8_t held = b() & 0x10;
    for (int i = 0; i < 100; ++i) {
        wait_clocks(7);
        EXPECT_EQ(b() & 0x10, held);
    }
}

// The gate's effect in each mode (8254 data sheet, "gate pin operations summary"): modes 0, 2,
// 3 and 4 count only while it is high, 2 and 3 reload on its rising edge and hold their output
// high while it is low; modes 1 and 5 start on its rising edge.
TEST_F(Board, Timer2GateInEachMode) {
    struct Case {
        uint8_t mode;
        bool out_before;  // output after the count is written, gate low
        bool counts_low;  // the count moves with the gate low
        uint64_t rise;    // clocks after the gate rises until the output ends its count (0: none)
    } cases[] = {
        {0, false, false, 100},  // low until the terminal count
        {1, true, false, 100},   // triggered: low for the count, then high
        {2, true, false, 0},    {3, true, false, 0}, {4, true, false, 0}, {5, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        b(0x00);
        timer2(c.mode, 100);
        wait_clocks(2);
        EXPECT_EQ(out2(), c.out_before);
        const uint16_t a = count2();
        wait_clocks(50);
        EXPECT_EQ(count2() != a, c.counts_low);
        b(0x01);
        if (c.mode == 1) {
            wait_clocks(2);
            EXPECT_FALSE(out2()) << "the trigger starts the one-shot";
        }
        if (c.rise) {
            wait_clocks(c.rise - 5);
            EXPECT_FALSE(out2());
            wait_clocks(10);
            EXPECT_TRUE(out2());
        } else {
            wait_clocks(10);
            EXPECT_NE(count2(), a) << "counting with the gate high";
        }
    }
    // Mode 3 with the gate high: a square wave; low forces the output high at once.
    timer2(3, 1000);
    int changes = 0;
    bool last = out2();
    for (int i = 0; i < 100; ++i) {
        wait_clocks(100);
        changes += out2() != last;
        last = out2();
    }
    EXPECT_NEAR(changes, 20, 1);
    for (int i = 0; i < 8 && out2(); ++i) wait_clocks(100);
    ASSERT_FALSE(out2());
    b(0x00);
    EXPECT_TRUE(out2());
    const uint16_t held = count2();
    wait_clocks(300);
    EXPECT_EQ(count2(), held);
    b(0x01);
    wait_clocks(2);
    EXPECT_GT(count2(), 990) << "the rising gate reloads the count";
}

TEST_F(Board, TheGateStuckIgnoresPortB) {
    timer2(0, 500);
    m.sysboard.set_gate2_stuck(SystemBoard::Stuck::Low);
    b(0x01);
    EXPECT_EQ(b() & 0x01, 0x01) << "the port still reads as written";
    const uint16_t a = count2();
    wait_clocks(100);
    EXPECT_EQ(count2(), a);
    m.sysboard.set_gate2_stuck(SystemBoard::Stuck::High);
    b(0x00);
    wait_clocks(100);
    EXPECT_NE(count2(), a);
    m.sysboard.set_gate2_stuck(SystemBoard::Stuck::No);
    EXPECT_FALSE(m.pit.gate2());
}

TEST_F(Board, TheSpeakerSoundsWithGateAndDataAtTimer2sFrequency) {
    timer2(3, 1193);
    struct Case {
        uint8_t b;
        uint32_t hz;
    } cases[] = {{0x00, 0}, {0x01, 0}, {0x02, 0}, {0x03, 1000}, {0x00, 0}, {0x03, 1000}};
    for (const Case& c : cases) {
        b(c.b);
        EXPECT_EQ(m.sysboard.speaker_hz(), c.hz) << int(c.b);
    }
    EXPECT_EQ(m.sysboard.speaker_starts(), 2u);
    timer2(0, 1193);  // a one-shot is no tone
    EXPECT_EQ(m.sysboard.speaker_hz(), 0u);
}

// A parity error latches its check while it is enabled; the NMI follows each rising edge of
// (parity or channel check) while port 70h bit 7 is clear.
TEST_F(Board, ParityAndChannelChecksAndTheNmi) {
    struct Step {
        const char* what;
        char op;  // p parity error, c channel check, b port B, n port 70h
        uint8_t value;
        uint8_t latched;  // port B bits 7-6 after it
        bool nmi;         // an NMI was raised by it
    } steps[] = {
        {"masked from power-on", 'p', 0, 0x80, false},
        {"disabling clears", 'b', 0x04, 0x00, false},
        {"disabled: nothing", 'p', 0, 0x00, false},
        {"enabled again", 'b', 0x00, 0x00, false},
        {"unmasked", 'n', 0x0D, 0x00, false},
        {"the error: NMI", 'p', 0, 0x80, true},
        {"again: no new edge", 'p', 0, 0x80, false},
        {"channel too: still the same line", 'c', 0, 0xC0, false},
        {"parity cleared, channel holds the line", 'b', 0x04, 0x40, false},
        {"masked", 'n', 0x8D, 0x40, false},
        {"cleared while masked", 'b', 0x0C, 0x00, false},
        {"enabled", 'b', 0x00, 0x00, false},
        {"latched while masked", 'c', 0, 0x40, false},
        {"unmasking with one latched: NMI", 'n', 0x0D, 0x40, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m.nmi_pending = false;
        switch (s.op) {
            case 'p': m.sysboard.parity_error(false); break;
            case 'c': m.sysboard.parity_error(true); break;
            case 'b': b(s.value); break;
            case 'n': m.out8(0x70, s.value); break;
        }
        EXPECT_EQ(b() & 0xC0, s.latched);
        EXPECT_EQ(m.nmi_pending, s.nmi);
    }
    EXPECT_EQ(m.in8(0x71), 0x80) << "port 70h still selects the clock's register";
}

// Through the CPU: a read of a byte with bad parity below 80000h is a parity check, above it
// an I/O channel check; host reads that stand for the processor's are checked too.
TEST_F(Board, ReadsOfBadParityReachTheChecks) {
    m.out8(0x70, 0x0D);
    m.add_parity_error(0x7A000);
    m.add_parity_error(0x9F000);
    ASSERT_NE(m.page_checked, nullptr);
    m.read_checked(0x7A001);  // the next byte is good
    EXPECT_EQ(b() & 0xC0, 0x00);
    m.read_checked(0x7A000);
    EXPECT_EQ(b() & 0xC0, 0x80);
    EXPECT_TRUE(m.nmi_pending);
    b(0x0C);
    b(0x00);
    m.read_memory(0x9F000);
    EXPECT_EQ(b() & 0xC0, 0x40);
    m.clear_parity_errors();
    EXPECT_EQ(m.page_checked, nullptr);
}

}  // namespace kmqt::pc
