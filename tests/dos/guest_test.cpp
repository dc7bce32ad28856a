// Guest code calling DOS through INT instructions on the interpreter: the vector table is the
// one path, a hooked vector is honoured, and ending the program is a fault at the INT.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/dos/dos.h"

namespace kmqt::test {
namespace {

constexpr uint16_t kCode = 0x8000;  // free memory of the arena

class Guest : public ::testing::Test {
protected:
    // Runs the bytes at 8000:0000 as a far procedure.
    void run(const std::vector<uint8_t>& code) {
        t.m->mem.load(pc::linear(kCode, 0), code.data(), code.size());
        pc::Machine& m = *t.m;
        m.push16(m.stop_stub().seg);
        m.push16(m.stop_stub().off);
        m.cpu.r.cs = kCode;
        m.cpu.r.ip = 0;
        m.cpu.r.ds = t.data;
        m.run_guest();
    }
    DosMachine t;
};

TEST_F(Guest, EndingTheProgramFaultsAtTheIntInstruction) {
    try {
        run({0x90, 0xB4, 0x4C, 0xCD, 0x21, 0xCB});  // nop; mov ah,4Ch; int 21h; retf
        ADD_FAILURE() << "returned";
    } catch (const pc::GuestFault& f) {
        EXPECT_EQ(f.cs, kCode);
        EXPECT_EQ(f.ip, 3);
    }
}

TEST_F(Guest, PrintsThroughInt21h) {
    t.text(0x100, "hello$");
    run({0xB4, 0x09, 0xBA, 0x00, 0x01, 0xCD, 0x21, 0xCB});  // mov ah,9; mov dx,100h; int 21h; retf
    EXPECT_EQ(t.teletype, "hello");
}

TEST_F(Guest, AHookedKeyboardVectorFeedsDosInput) {
    // mov ax,1C0Dh; iret: every key is Enter.
    const uint8_t hook[] = {0xB8, 0x0D, 0x1C, 0xCF};
    t.m->mem.load(pc::linear(kCode, 0x100), hook, sizeof hook);
    t.m->set_vector(0x16, {kCode, 0x100});
    t.m->mem.poke8({t.data, 0x200}, 20);
    run({0xB4, 0x0A, 0xBA, 0x00, 0x02, 0xCD, 0x21, 0xCB});  // mov ah,0Ah; mov dx,200h; int 21h; retf
    EXPECT_EQ(t.m->mem.peek8({t.data, 0x201}), 0);
    EXPECT_EQ(t.m->mem.peek8({t.data, 0x202}), 0x0D);
}

TEST_F(Guest, ARestartReusesTheStubs) {
    pc::FarPtr before = t.m->vector(0x21);
    for (int i = 0; i < 3; ++i) dos::boot(*t.m, t.profile);
    EXPECT_EQ(t.m->vector(0x21), before);
    dos::start_program(*t.m, t.profile);
    cpu::Registers r{};
    r.ah() = 0x30;
    EXPECT_EQ(t.dos(r).r.al(), 3);
}

}  // namespace
}  // namespace kmqt::test
