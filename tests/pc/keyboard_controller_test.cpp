// The 8042 and keyboard through ports 60h, 64h and 92h: keys with IRQ1, the byte gap,
// controller and keyboard commands, the A20 gate and processor reset.
#include <gtest/gtest.h>

#include <vector>

#include "platform/cpu/host_call.h"
#include "platform/pc/keyboard_controller.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::pc {

class Kbc : public ::testing::Test {
protected:
    Machine m;
    KeyboardController* kbc = &m.kbc;

    void SetUp() override {
        m.out8(0x21, 0xFF);  // no BIOS here to take interrupts
    }
    bool irq1_requested() {
        m.out8(0x20, 0x0A);  // read IRR
        return m.in8(0x20) & 0x02;
    }
    void clear_irq1() {  // acknowledge and end it, as a handler would
        m.out8(0x21, 0xFD);
        m.acknowledge_interrupt();
        m.out8(0x20, 0x20);
        m.out8(0x21, 0xFF);
    }
    bool full() { return m.port_in(0x64) & 0x01; }
    // The bytes the controller hands over, waiting out the gaps between them.
    std::vector<uint8_t> drain() {
        std::vector<uint8_t> out;
        for (int i = 0; i < 20; ++i) {
            if (full()) out.push_back(m.port_in(0x60));
            m.sleep(KeyboardController::kByteGapNs);
        }
        return out;
    }
    void command(uint8_t c) { m.port_out(0x64, c); }
};

TEST_F(Kbc, TypedKeyShowsItsMakeCodeWithIrq1AndKeepsItsBiosCode) {
    type_key(m, 0x1E61);  // 'a'
    EXPECT_TRUE(full());
    EXPECT_TRUE(irq1_requested());
    EXPECT_EQ(m.port_in(0x60), 0x1E);
    EXPECT_FALSE(full());
    EXPECT_EQ(kbc->bios_key(), 0x1E61);
}

TEST_F(Kbc, NextKeyFollowsAGapAfterTheReadSoASecondReadSeesTheSameByte) {
    type_key(m, 0x1E61);
    type_key(m, 0x3062);  // 'b'
    EXPECT_EQ(m.port_in(0x60), 0x1E);
    clear_irq1();
    EXPECT_EQ(m.port_in(0x60), 0x1E);  // a chained handler reading again
    EXPECT_EQ(kbc->bios_key(), 0x1E61);
    EXPECT_FALSE(irq1_requested());
    m.sleep(KeyboardController::kByteGapNs);
    EXPECT_TRUE(full());
    EXPECT_TRUE(irq1_requested());
    EXPECT_EQ(m.port_in(0x60), 0x30);
    EXPECT_EQ(kbc->bios_key(), 0x3062);
}

TEST_F(Kbc, SpecialKeysSendTheirWholeScanSequence) {
    struct Case {
        SpecialKey key;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {SpecialKey::CtrlBreak, {0x1D, 0x46, 0xC6, 0x9D}},
        {SpecialKey::AltAlone, {0x38, 0xB8}},
        {SpecialKey::CtrlAltDel, {0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D}},
    };
    for (const Case& c : cases) {
        press_special(m, c.key);
        EXPECT_EQ(drain(), c.bytes);
        EXPECT_FALSE(kbc->bios_key());
    }
}

TEST_F(Kbc, ControllerCommandsReply) {
    struct Case {
        uint8_t command, reply;
    } cases[] = {
        {0x20, 0x45},  // command byte as the BIOS leaves it
        {0xAA, 0x55},  // self test
        {0xAB, 0x00},  // interface test
        {0xC0, 0xFF},  // input port: colour display switch, keyboard not inhibited
        {0xD0, 0xDD},  // output port: A20 closed, reset high
    };
    for (const Case& c : cases) {
        command(c.command);
        EXPECT_TRUE(full()) << std::hex << int(c.command);
        EXPECT_EQ(m.port_in(0x60), c.reply) << std::hex << int(c.command);
    }
}

TEST_F(Kbc, CommandByteControlsTheInterruptAndTheKeyboard) {
    command(0x60);
    m.port_out(0x60, 0x44);  // keyboard interrupt off
    type_key(m, 0x1E61);
    EXPECT_TRUE(full());
    EXPECT_FALSE(irq1_requested());
    m.port_in(0x60);

    command(0xAD);  // keyboard off: keys wait in the keyboard
    type_key(m, 0x3062);
    m.sleep(5 * KeyboardController::kByteGapNs);
    EXPECT_FALSE(full());
    command(0xAE);
    EXPECT_TRUE(full());
    EXPECT_EQ(m.port_in(0x60), 0x30);
}

TEST_F(Kbc, KeyboardCommandsAreAcknowledged) {
    struct Case {
        std::vector<uint8_t> sent;
        std::vector<uint8_t> replies;
    } cases[] = {
        {{0xFF}, {0xFA, 0xAA}},        // reset and self test
        {{0xEE}, {0xEE}},              // echo
        {{0xED, 0x07}, {0xFA, 0xFA}},  // LEDs and their parameter
        {{0xF2}, {0xFA}},              // an AT keyboard has no ID bytes
        {{0x01}, {0xFE}},              // unknown: resend
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> got;
        for (uint8_t b : c.sent) {
            m.port_out(0x60, b);
            auto r = drain();
            got.insert(got.end(), r.begin(), r.end());
        }
        EXPECT_EQ(got, c.replies);
    }
}

TEST_F(Kbc, DisabledKeyboardDropsKeysUntilEnabled) {
    m.port_out(0x60, 0xF5);
    EXPECT_EQ(drain(), std::vector<uint8_t>{0xFA});
    type_key(m, 0x1E61);
    EXPECT_TRUE(drain().empty());
    m.port_out(0x60, 0xF4);
    EXPECT_EQ(drain(), std::vector<uint8_t>{0xFA});
    type_key(m, 0x1E61);
    EXPECT_EQ(drain(), std::vector<uint8_t>{0x1E});
}

TEST_F(Kbc, A20FollowsTheOutputPortAndPort92) {
    EXPECT_FALSE(m.a20());
    command(0xD1);
    m.port_out(0x60, 0xDF);
    EXPECT_TRUE(m.a20());
    command(0xD1);
    m.port_out(0x60, 0xDD);
    EXPECT_FALSE(m.a20());
    m.port_out(0x92, 0x02);
    EXPECT_TRUE(m.a20());
    EXPECT_EQ(m.port_in(0x92), 0x02);
    m.port_out(0x92, 0x00);
    EXPECT_FALSE(m.a20());
    command(0xDF);
    EXPECT_TRUE(m.a20());
    command(0xDD);
    EXPECT_FALSE(m.a20());
}

TEST_F(Kbc, ResetCommandsStartTheProcessorAtTheResetVector) {
    // A stand-in for the BIOS at FFFF:0000, which decides what a reset means: it counts and ends
    // the run.
    int resets = 0;
    const uint16_t call = m.add_host_call("reset entry", [&resets](Machine&) {
        ++resets;
        throw MachineStop(MachineStop::Kind::Reset, "reset");
    });
    const auto code = cpu::host_call_code(call);
    m.mem.load(linear(0xFFFF, 0x0000), code.data(), code.size());
    struct Case {
        const char* what;
        std::function<void()> reset;
    } cases[] = {
        {"pulse FEh", [&] { command(0xFE); }},
        {"output port bit 0",
         [&] {
             command(0xD1);
             m.port_out(0x60, 0xDC);
         }},
        {"port 92h bit 0", [&] { m.port_out(0x92, 0x01); }},
    };
    for (const Case& c : cases) {
        const int before = resets;
        try {
            c.reset();
            m.stall(1);
            ADD_FAILURE() << c.what << ": no reset";
        } catch (const MachineStop& s) {
            EXPECT_EQ(s.kind, MachineStop::Kind::Reset) << c.what;
        }
        EXPECT_EQ(resets, before + 1) << c.what;
        m.port_out(0x92, 0x00);
    }
}

}  // namespace kmqt::pc
