// DOS console input and output: 0Ah line input with editing and its length limit, Ctrl-C,
// the single-key functions, and output through the teletype.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kmqt::test {
namespace {

// Drives the DOS keyboard and screen calls of an emulated machine. The key constants hold the scan
// code in the high byte and the character in the low byte, which is 0 for function and arrow keys.
// The input tests queue their keys first, then run the call through t.dos and check the returned
// registers or guest memory and the echo in t.teletype. GoogleTest builds a new machine for each
// test.
constexpr uint16_t kEsc = 0x011B, kBackspace = 0x0E08, kEnter = 0x1C0D, kCtrlC = 0x2E03, kF1 = 0x3B00, kF3 = 0x3D00,
                   kLeft = 0x4B00;

class Console : public ::testing::Test {
protected:
    // 0Ah into a buffer of capacity `max` at data:0200h; returns the line it holds.
    std::string line_input(uint8_t max) {
        // Only the capacity byte is written, so the count and text of an earlier call stay in the
        // buffer as the editing template.
        t.m->mem.poke8({t.data, 0x200}, max);
        cpu::Registers r{};
        r.ah() = 0x0A;
        r.dx = 0x200;
        t.dos(r);
        uint8_t n = t.m->mem.peek8({t.data, 0x201});
        std::string s;
        for (uint8_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>(t.m->mem.peek8({t.data, static_cast<uint16_t>(0x202 + i)})));
        EXPECT_EQ(t.m->mem.peek8({t.data, static_cast<uint16_t>(0x202 + n)}), 0x0D);
        return s;
    }

    DosMachine t;
};

TEST_F(Console, LineInputTakesNineteenCharactersAndBeepsAtMore) {
    t.type("1234567890123456789ABCDE");
    t.type_key(kEnter);
    EXPECT_EQ(line_input(20), "1234567890123456789");
    // The capacity of 20 includes the carriage return, leaving 19 characters. Of the 24 typed, the
    // last five, A to E, each ring the bell and are dropped.
    EXPECT_EQ(t.beeps, 5);
    EXPECT_EQ(t.teletype, "1234567890123456789\a\a\a\a\a\r");
}

TEST_F(Console, LineInputEditsWithBackspaceAndEscape) {
    struct Case {
        std::vector<uint16_t> keys;
        std::string line;
    };
    const Case cases[] = {
        {{'a', 'b', 'c', kBackspace, 'd', kEnter}, "abd"},
        {{kBackspace, 'x', kEnter}, "x"},      // nothing to rub out first
        {{'x', 'y', kEsc, 'z', kEnter}, "z"},  // Esc starts the line again
        {{'a', kLeft, kLeft, 'b', kEnter}, "b"},
        {{kEnter}, ""},
        {{'a', 0x0009, 'b', kEnter}, "a\tb"},  // a tab is kept
    };
    for (const Case& c : cases) {
        for (uint16_t k : c.keys) t.type_key(k);
        EXPECT_EQ(line_input(20), c.line);
        EXPECT_TRUE(t.keys.empty());
    }
}

TEST_F(Console, LineInputEchoesAndRubsOutOnTheScreen) {
    for (uint16_t k :
         {uint16_t{'a'}, uint16_t{'b'}, kBackspace, uint16_t{0x01}, kBackspace, kEsc, uint16_t{'c'}, kEnter})
        t.type_key(k);
    EXPECT_EQ(line_input(20), "c");
    // The control character shows as two columns, ^A, so rubbing it out takes two
    // backspace-space-backspace groups where b took one. Esc prints a backslash and starts a new
    // line; Enter echoes only a carriage return.
    EXPECT_EQ(t.teletype, "ab\b \b^A\b \b\b \b\\\r\nc\r");
}

TEST_F(Console, TheTemplateIsThePreviousLine) {
    t.type("hello");
    t.type_key(kEnter);
    ASSERT_EQ(line_input(20), "hello");
    t.type_key(kF1);
    t.type_key(kF1);
    t.type("y");
    t.type_key(kF3);
    t.type_key(kEnter);
    // F1 twice copies h and e, y takes the place of the first l, and F3 copies the rest, lo.
    EXPECT_EQ(line_input(20), "heylo");
}

TEST_F(Console, CtrlCRaisesInt23hAndRestartsTheInput) {
    int raised = 0;
    t.m->set_vector(0x23, t.m->interrupt_stub(t.m->add_host_call("count 23h", [&](pc::Machine&) { ++raised; })));
    t.type("ab");
    t.type_key(kCtrlC);
    t.type("cd");
    t.type_key(kEnter);
    // The handler returns normally, so the call goes on with an empty line and ab is lost.
    EXPECT_EQ(line_input(20), "cd");
    EXPECT_EQ(raised, 1);
    EXPECT_NE(t.teletype.find("^C\r\n"), std::string::npos);
}

TEST_F(Console, AnInt23hHandlerThatAsksToEndFaults) {
    // A far return with the carry set: DOS would end the program.
    t.m->set_vector(0x23, t.m->far_stub(t.m->add_host_call("end 23h", [](pc::Machine& mm) {
        mm.cpu.set_flags(static_cast<uint16_t>(mm.cpu.flags() | cpu::kCF));
    })));
    t.type_key(kCtrlC);
    cpu::Registers r{};
    r.ah() = 0x01;
    EXPECT_THROW(t.dos(r), pc::GuestFault);
}

TEST_F(Console, SingleKeyFunctions) {
    t.type("a");
    t.type_key(kF1);
    t.type("b");
    t.type_key(kCtrlC);
    t.type("c");
    cpu::Registers r{};
    r.ah() = 0x01;  // with echo
    EXPECT_EQ(t.dos(r).r.al(), 'a');
    r.ah() = 0x08;  // an extended key: 0, then the scan code
    EXPECT_EQ(t.dos(r).r.al(), 0);
    EXPECT_EQ(t.dos(r).r.al(), 0x3B);
    r.ah() = 0x07;
    EXPECT_EQ(t.dos(r).r.al(), 'b');
    r.ah() = 0x07;  // no Ctrl-C check
    EXPECT_EQ(t.dos(r).r.al(), 0x03);
    r.ah() = 0x0B;
    EXPECT_EQ(t.dos(r).r.al(), 0xFF);
    r.ah() = 0x06;
    r.dl() = 0xFF;
    auto out = t.dos(r);
    EXPECT_EQ(out.r.al(), 'c');
    // Function 06h with DL = FFh does not wait: ZF clear means AL holds a character, ZF set means
    // no key was there.
    EXPECT_FALSE(out.flags & cpu::kZF);
    out = t.dos(r);
    EXPECT_TRUE(out.flags & cpu::kZF);
    r.ah() = 0x0B;
    EXPECT_EQ(t.dos(r).r.al(), 0x00);
    EXPECT_EQ(t.teletype, "a");
}

TEST_F(Console, OutputFunctions) {
    cpu::Registers r{};
    r.ah() = 0x02;
    r.dl() = 'X';
    t.dos(r);
    r.ah() = 0x09;
    r.dx = t.text(0x100, "a\tb$not this").off;
    t.dos(r);
    // The column carries over between calls: X and a fill columns 0 and 1, so the tab becomes six
    // spaces to reach column 8. The dollar sign ends the string unprinted.
    EXPECT_EQ(t.teletype, "Xa      b");
}

TEST_F(Console, HandleReadsFromConGiveALineWithCrLf) {
    t.type("menu");
    t.type_key(kEnter);
    cpu::Registers r{};
    r.ah() = 0x3F;
    r.bx = 0;
    r.cx = 3;
    r.dx = 0x300;
    auto out = t.dos(r);
    EXPECT_EQ(out.r.ax, 3);
    out = t.dos(r);
    // The six bytes of menu, CR and LF are handed out three at a time; this read gets the
    // remainder without more typing.
    EXPECT_EQ(out.r.ax, 3);
    EXPECT_EQ(t.m->mem.peek8({t.data, 0x300}), 'u');
    EXPECT_EQ(t.m->mem.peek8({t.data, 0x301}), '\r');
    EXPECT_EQ(t.m->mem.peek8({t.data, 0x302}), '\n');
    EXPECT_EQ(t.teletype, "menu\r\n");
}

}  // namespace
}  // namespace kmqt::test
