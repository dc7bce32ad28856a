// Keys from the front end through IRQ1 and INT 09h into the BIOS buffer, and out through
// INT 16h: waiting, polling, the 15-key limit, shift states and the special chords.

#include "bios_fixture.h"
#include "platform/pc/keyboard_controller.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

using Keyboard = BiosTest;

TEST_F(Keyboard, WaitForKeyTakesTheKeyTheFrontEndTypes) {
    front.type_keys({0x1E61, 0x1C0D});
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x1E61);
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x1C0D);
    EXPECT_TRUE(pc::keyboard_buffer_empty(*m));
}

TEST_F(Keyboard, CheckForKeyLooksAtTheFrontEndWithoutWaiting) {
    auto check = call(0x16, ah(0x01));
    EXPECT_TRUE(check.flags & cpu::kZF);
    EXPECT_GE(front.looks, 1);

    front.type_keys({0x2E03});  // Ctrl-C, typed at a polling program
    check = call(0x16, ah(0x01));
    EXPECT_FALSE(check.flags & cpu::kZF);
    EXPECT_EQ(check.r.ax, 0x2E03);
    EXPECT_FALSE(pc::keyboard_buffer_empty(*m));  // looked at, not taken
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x2E03);
}

// A typist that answers only real waits for a key (not the non-blocking looks), as a person at
// the keyboard does, and counts them.
testing::Typist person() {
    testing::Typist t;
    t.when_out = testing::Typist::WhenOut::Nothing;
    return t;
}

TEST_F(Keyboard, APollingLoopWaitsForTheNextEventInsteadOfSpinning) {
    testing::Typist counter = person();
    m->front = &counter;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(call(0x16, ah(0x01)).flags & cpu::kZF);
    EXPECT_EQ(counter.waits, 0);  // a few polls in a row are just looks
    const uint64_t before = m->now();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(call(0x16, ah(0x01)).flags & cpu::kZF);
    EXPECT_EQ(counter.waits, 20);
    // Each wait lasts until the next timer tick at the latest: time passes as the loop runs.
    EXPECT_GT(m->now() - before, 19 * 50'000'000ull);
    EXPECT_LT(m->now() - before, 21 * 55'000'000ull);
}

TEST_F(Keyboard, AKeyTypedWhileALoopPollsIsReported) {
    testing::Typist counter = person();
    counter.type_key(0x011B);
    m->front = &counter;
    int polls = 0;
    pc::Machine::CallResult check{};
    do {
        check = call(0x16, ah(0x01));
    } while ((check.flags & cpu::kZF) && ++polls < 100);
    EXPECT_FALSE(check.flags & cpu::kZF);
    EXPECT_EQ(check.r.ax, 0x011B);
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x011B);
}

TEST_F(Keyboard, PollsBetweenOtherWorkDoNotWait) {
    testing::Typist counter = person();
    m->front = &counter;
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(call(0x16, ah(0x01)).flags & cpu::kZF);
        m->stall(200'000);  // the program does something else in between
    }
    EXPECT_EQ(counter.waits, 0);
}

TEST_F(Keyboard, BufferHoldsFifteenKeysAndBeepsWhenFull) {
    for (int i = 0; i < 16; ++i) {
        pc::type_key(*m, static_cast<uint16_t>(0x1E61 + i));
        m->sleep(2 * pc::KeyboardController::kByteGapNs);
    }
    EXPECT_EQ(front.bells, 1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x1E61 + i);
    EXPECT_TRUE(call(0x16, ah(0x01)).flags & cpu::kZF);
}

TEST_F(Keyboard, StoreKeyReportsAFullBuffer) {
    cpu::Registers r = ah(0x05);
    for (int i = 0; i < 15; ++i) {
        r.cx = static_cast<uint16_t>(0x0231 + i);
        EXPECT_EQ(call(0x16, r).r.al(), 0);
    }
    EXPECT_EQ(call(0x16, r).r.al(), 1);
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x0231);
}

TEST_F(Keyboard, OldFunctionsHideExtendedKeys) {
    struct Case {
        uint16_t stored, classic, extended;
    } cases[] = {
        {0x48E0, 0x4800, 0x48E0},  // grey Up
        {0xE00D, 0x1C0D, 0xE00D},  // keypad Enter
        {0x4800, 0x4800, 0x4800},
        {0x1E61, 0x1E61, 0x1E61},
    };
    for (const Case& c : cases) {
        cpu::Registers r = ah(0x05);
        r.cx = c.stored;
        call(0x16, r);
        EXPECT_EQ(call(0x16, ah(0x11)).r.ax, c.extended);
        EXPECT_EQ(call(0x16, ah(0x00)).r.ax, c.classic);
    }
    // F11 exists only for the extended functions: the old ones skip it.
    for (uint16_t key : {uint16_t{0x8500}, uint16_t{0x1E61}}) {
        cpu::Registers r = ah(0x05);
        r.cx = key;
        call(0x16, r);
    }
    EXPECT_EQ(call(0x16, ah(0x01)).r.ax, 0x1E61);
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x1E61);
    EXPECT_TRUE(call(0x16, ah(0x11)).flags & cpu::kZF);
}

TEST_F(Keyboard, AltAloneShowsInTheShiftFlagsWhileHeld) {
    pc::press_special(*m, pc::SpecialKey::AltAlone);
    m->stall(1);
    EXPECT_EQ(call(0x16, ah(0x02)).r.al() & pc::bda::kAlt, pc::bda::kAlt);
    m->sleep(2 * pc::KeyboardController::kByteGapNs);
    EXPECT_EQ(call(0x16, ah(0x02)).r.al() & pc::bda::kAlt, 0);
    EXPECT_TRUE(pc::keyboard_buffer_empty(*m));
}

TEST_F(Keyboard, CtrlBreakFlushesSetsTheFlagAndCallsInt1Bh) {
    int* breaks = hook(0x1B);
    pc::keyboard_buffer_put(*m, 0x1E61);
    pc::press_special(*m, pc::SpecialKey::CtrlBreak);
    m->stall(1);  // host code runs with interrupts enabled: the first byte is taken at once
    m->sleep(10 * pc::KeyboardController::kByteGapNs);
    EXPECT_EQ(*breaks, 1);
    EXPECT_EQ(m->mem.peek8(pc::bda::at(pc::bda::kBreakFlag)), 0x80);
    EXPECT_EQ(call(0x16, ah(0x00)).r.ax, 0x0000);
    EXPECT_TRUE(pc::keyboard_buffer_empty(*m));
    EXPECT_EQ(call(0x16, ah(0x02)).r.al() & pc::bda::kCtrl, 0);
}

TEST_F(Keyboard, CtrlAltDelRestartsWarm) {
    pc::press_special(*m, pc::SpecialKey::CtrlAltDel);
    try {
        m->stall(1);
        m->sleep(10 * pc::KeyboardController::kByteGapNs);
        ADD_FAILURE() << "no reset";
    } catch (const pc::MachineStop& s) {
        EXPECT_EQ(s.kind, pc::MachineStop::Kind::Reset);
        EXPECT_TRUE(s.warm);
    }
}

TEST_F(Keyboard, KeyboardInterceptMaySwallowKeys) {
    // An INT 15h hook that clears carry for function 4Fh.
    m->set_vector(0x15, m->interrupt_stub(m->add_host_call("swallow", [](pc::Machine& mm) {
        if (mm.cpu.r.ah() == 0x4F) mm.set_return_carry(false);
    })));
    pc::type_key(*m, 0x1E61);
    m->stall(1);
    EXPECT_TRUE(pc::keyboard_buffer_empty(*m));
}

TEST_F(Keyboard, HookedKeyboardInterruptIsHonoured) {
    int* irqs = hook(0x09);  // takes the interrupt and never chains to the BIOS
    pc::type_key(*m, 0x1E61);
    m->stall(1);
    EXPECT_EQ(*irqs, 1);
    EXPECT_TRUE(pc::keyboard_buffer_empty(*m));
}

}  // namespace kmqt::bios
